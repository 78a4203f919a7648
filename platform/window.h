// The window, the display mode and the GL context, as steps that each stand
// for one system call of the Windows shell, plus the message queue and the
// buffer swap. Main thread only; the procedure given to
// window_register_class also runs on the main thread, inside
// window_dispatch_message and inside the steps that the system lets send
// messages (create, show, destroy).
#pragma once
#include <cstdint>

// Message codes and parameters with the values of the system's WM_, SC_, VK_,
// WA_ and SIZE_ constants, so that the Windows backend passes them on unchanged.
constexpr uint32_t MESSAGE_SIZE = 0x0005;
constexpr uint32_t MESSAGE_ACTIVATE = 0x0006;
constexpr uint32_t MESSAGE_CLOSE = 0x0010;
constexpr uint32_t MESSAGE_QUIT = 0x0012;
constexpr uint32_t MESSAGE_KEYDOWN = 0x0100;
constexpr uint32_t MESSAGE_KEYUP = 0x0101;
constexpr uint32_t MESSAGE_SYSKEYDOWN = 0x0104;
constexpr uint32_t MESSAGE_SYSKEYUP = 0x0105;
constexpr uint32_t MESSAGE_SYSCOMMAND = 0x0112;

constexpr uintptr_t COMMAND_CLOSE = 0xF060;
constexpr uintptr_t COMMAND_SCREENSAVE = 0xF140;
constexpr uintptr_t COMMAND_MONITORPOWER = 0xF170;

constexpr uintptr_t ACTIVATE_INACTIVE = 0;
constexpr uintptr_t ACTIVATE_ACTIVE = 1;

// The kind of a size message (wparam), the system's SIZE_ values.
constexpr uintptr_t SIZED_RESTORED = 0;
constexpr uintptr_t SIZED_MINIMIZED = 1;
constexpr uintptr_t SIZED_MAXIMIZED = 2;

constexpr uintptr_t KEY_ESCAPE = 27;
constexpr uintptr_t KEY_F4 = 0x73;

// One taken message, the fields of the system's MSG that the shell reads.
struct WindowMessage {
    void* window;
    uint32_t message;
    uintptr_t wparam;
    intptr_t lparam;
};

// The key and size messages as the system words them, for the backends that
// make them up from their own events: a key's lparam has the repeat count 1,
// the Alt context bit and the previous-state and transition bits; keys
// pressed with Alt (and the system's own keys) are system keys; a size's
// lparam is the height in its high word and the width in its low word.
constexpr intptr_t KEY_CONTEXT_ALT = intptr_t{1} << 29;
constexpr intptr_t KEY_PREVIOUS_DOWN = intptr_t{1} << 30;
constexpr intptr_t KEY_TRANSITION_UP = intptr_t{1} << 31;
inline intptr_t key_message_lparam(bool alt, bool up, bool repeat) {
    intptr_t lparam = 1;
    if (alt) lparam |= KEY_CONTEXT_ALT;
    if (up || repeat) lparam |= KEY_PREVIOUS_DOWN;
    if (up) lparam |= KEY_TRANSITION_UP;
    return lparam;
}
inline uint32_t key_message_kind(bool system, bool up) {
    if (system) return up ? MESSAGE_SYSKEYUP : MESSAGE_SYSKEYDOWN;
    return up ? MESSAGE_KEYUP : MESSAGE_KEYDOWN;
}
inline intptr_t size_message_lparam(int width, int height) {
    return static_cast<intptr_t>((static_cast<uintptr_t>(height & 0xFFFF) << 16) |
                                 static_cast<uintptr_t>(width & 0xFFFF));
}

// The window procedure, with the shape of the system's WNDPROC.
using WindowProcedure = intptr_t (*)(void* window, uint32_t message, uintptr_t wparam, intptr_t lparam);

// Takes the instance handle and registers the "OpenGL" window class with the
// given procedure (on SDL: starts the video subsystem).
bool window_register_class(WindowProcedure procedure);
// Switches the display to width x height at bits per pixel, full screen.
// false: the mode is refused and the display is unchanged.
bool window_switch_display(int width, int height, int bits);
// Full screen at the desktop's own size, for when the requested mode is
// refused; the window that window_create makes then covers the desktop.
// false where the system offers none (Windows: the question decides) or the
// desktop's size is unknown.
bool window_switch_desktop();
// Back to the desktop's own display mode, or out of desktop full screen.
void window_restore_display();
void window_show_cursor(bool shown);
// Creates the window, hidden, with a client area of width x height: a plain
// popup when fullscreen (as large as the desktop after window_switch_desktop),
// else an overlapped, resizable window. bits is the colour depth the GL pixel
// format will ask for.
bool window_create(const char* title, int width, int height, int bits, bool fullscreen);
bool window_get_device();
bool window_choose_pixel_format();
bool window_set_pixel_format();
bool window_create_context();
bool window_make_current();
// Shows the window and gives it the foreground and the keyboard focus.
void window_show();
// The shown window's drawable size in pixels, where it can differ from the
// client size asked for (desktop full screen, high-density displays); left
// as given where it cannot (Windows).
void window_view_size(int* width, int* height);
// Whether point sizes and line widths grow with the view's height (Linux),
// or stay at their size for 320 x 240 (Windows).
bool window_scales_points();
void window_swap_buffers();

// What is held, for the release order of the shell.
bool window_holds_context();
bool window_holds_device();
bool window_holds_window();
// Each release gives up its handle even when the system reports a failure.
bool window_release_current();
bool window_delete_context();
bool window_release_device();
bool window_destroy();
bool window_unregister_class();

// Takes the next message off the queue, if any (PeekMessage with PM_REMOVE).
bool window_peek_message(WindowMessage* message);
// Translates and hands the message to the window procedure.
void window_dispatch_message(const WindowMessage* message);
// Puts MESSAGE_QUIT with the code as wparam into the queue.
void window_post_quit(int code);
// The system's default handling of a message the procedure does not handle.
intptr_t window_default_procedure(void* window, uint32_t message, uintptr_t wparam, intptr_t lparam);
