// SDL key codes to virtual-key codes: letters as upper-case ASCII, digits,
// the editing, cursor, function, keypad and modifier keys. Any thread.
#include "platform/sdl/keys.h"

#include <SDL_keycode.h>

namespace {
// Contiguous runs of key codes are translated by arithmetic, and a key outside them is searched
// for in a constant table. Nothing is written at run time, so calls need no lock.
struct KeyPair {
    int32_t sdl_key;
    int virtual_key;
};

constexpr KeyPair KEY_TABLE[] = {
    {SDLK_BACKSPACE, 0x08}, {SDLK_TAB, 0x09}, {SDLK_RETURN, 0x0D}, {SDLK_KP_ENTER, 0x0D},
    {SDLK_LSHIFT, 0x10}, {SDLK_RSHIFT, 0x10}, {SDLK_LCTRL, 0x11}, {SDLK_RCTRL, 0x11},
    {SDLK_LALT, 0x12}, {SDLK_RALT, 0x12}, {SDLK_PAUSE, 0x13}, {SDLK_CAPSLOCK, 0x14},
    {SDLK_ESCAPE, 0x1B}, {SDLK_SPACE, 0x20}, {SDLK_PAGEUP, 0x21}, {SDLK_PAGEDOWN, 0x22},
    {SDLK_END, 0x23}, {SDLK_HOME, 0x24}, {SDLK_LEFT, 0x25}, {SDLK_UP, 0x26},
    {SDLK_RIGHT, 0x27}, {SDLK_DOWN, 0x28}, {SDLK_PRINTSCREEN, 0x2C}, {SDLK_INSERT, 0x2D},
    {SDLK_DELETE, 0x2E}, {SDLK_KP_MULTIPLY, 0x6A}, {SDLK_KP_PLUS, 0x6B}, {SDLK_KP_MINUS, 0x6D},
    {SDLK_KP_PERIOD, 0x6E}, {SDLK_KP_DIVIDE, 0x6F}, {SDLK_NUMLOCKCLEAR, 0x90}, {SDLK_SCROLLLOCK, 0x91},
};
}  // namespace

int sdl_virtual_key(int32_t sdl_key) {
    // The distance into the run carries over, so SDLK_c gives 'A' + 2, which is 'C'.
    if (sdl_key >= SDLK_a && sdl_key <= SDLK_z) return 'A' + (sdl_key - SDLK_a);
    if (sdl_key >= SDLK_0 && sdl_key <= SDLK_9) return '0' + (sdl_key - SDLK_0);
    if (sdl_key >= SDLK_F1 && sdl_key <= SDLK_F12) return 0x70 + (sdl_key - SDLK_F1);
    // SDL numbers the keypad 1 to 9 and then 0, while the virtual codes start with 0 at 0x60. One
    // range therefore covers 1 to 9 (SDLK_KP_3 gives 0x63) and 0 is handled apart.
    if (sdl_key >= SDLK_KP_1 && sdl_key <= SDLK_KP_9) return 0x61 + (sdl_key - SDLK_KP_1);
    if (sdl_key == SDLK_KP_0) return 0x60;
    for (const KeyPair& pair : KEY_TABLE)
        if (pair.sdl_key == sdl_key) return pair.virtual_key;
    return 0;
}
