// The window, display mode and GL context of the Linux intro on SDL2, whether
// it has a display at all, and its message queue: SDL events are handed on as
// the system messages the shell's window procedure reads, the frames paced
// there. Main thread only.
#include <SDL.h>

#include <cstdlib>
#include <cstring>

#include "platform/sdl/display.h"
#include "platform/sdl/frame_pace.h"
#include "platform/sdl/keys.h"
#include "platform/posted_quit.h"
#include "platform/window.h"

namespace {
WindowProcedure procedure;
SDL_Window* window;
SDL_GLContext context;
bool device_held;  // SDL has no device context: the window stands for it
SDL_DisplayMode full_screen_mode;
bool full_screen_mode_chosen;
SDL_Rect desktop_bounds;
bool desktop_chosen;
PostedQuit quit;

constexpr int DEFAULT_REFRESH_HZ = 60;  // where the display does not say
FramePace pace;
constexpr int IDLE_WAIT_MS = 5;  // the longest wait for a message while nothing is drawn
constexpr uintptr_t MINIMIZED = uintptr_t{1} << 16;  // high word of the activation wparam
constexpr uintptr_t KEY_F10 = 0x79;
constexpr uintptr_t KEY_ALT = 0x12;

uintptr_t minimized_flag() {
    return window && (SDL_GetWindowFlags(window) & SDL_WINDOW_MINIMIZED) ? MINIMIZED : 0;
}

// The kind of size message the system sends for the window's state now.
uintptr_t size_kind() {
    const Uint32 flags = window ? SDL_GetWindowFlags(window) : 0;
    if (flags & SDL_WINDOW_MINIMIZED) return SIZED_MINIMIZED;
    return flags & SDL_WINDOW_MAXIMIZED ? SIZED_MAXIMIZED : SIZED_RESTORED;
}

// Keys pressed with Alt, and F10 and Alt themselves, are system keys.
bool key_message(const SDL_KeyboardEvent& key, WindowMessage* message) {
    const int virtual_key = sdl_virtual_key(key.keysym.sym);
    if (virtual_key == 0) return false;
    const uintptr_t code = static_cast<uintptr_t>(virtual_key);
    const bool alt = (key.keysym.mod & KMOD_ALT) != 0;
    const bool system = alt || code == KEY_F10 || code == KEY_ALT;
    const bool up = key.type == SDL_KEYUP;
    *message = WindowMessage{window, key_message_kind(system, up), code, key_message_lparam(alt, up, key.repeat != 0)};
    return true;
}

bool window_event_message(const SDL_WindowEvent& event, WindowMessage* message) {
    switch (event.event) {
        case SDL_WINDOWEVENT_SIZE_CHANGED: {
            int width = 0, height = 0;
            SDL_GL_GetDrawableSize(window, &width, &height);
            *message = WindowMessage{window, MESSAGE_SIZE, size_kind(), size_message_lparam(width, height)};
            return true;
        }
        case SDL_WINDOWEVENT_MINIMIZED:
            *message = WindowMessage{window, MESSAGE_ACTIVATE, MINIMIZED | ACTIVATE_INACTIVE, 0};
            return true;
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            *message = WindowMessage{window, MESSAGE_ACTIVATE, minimized_flag() | ACTIVATE_ACTIVE, 0};
            return true;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            *message = WindowMessage{window, MESSAGE_ACTIVATE, minimized_flag() | ACTIVATE_INACTIVE, 0};
            return true;
        case SDL_WINDOWEVENT_CLOSE:
            *message = WindowMessage{window, MESSAGE_CLOSE, 0, 0};
            return true;
        default:
            return false;
    }
}

bool event_message(const SDL_Event& event, WindowMessage* message) {
    switch (event.type) {
        case SDL_QUIT:  // the last window closed, or the process was asked to end
            *message = WindowMessage{window, MESSAGE_CLOSE, 0, 0};
            return true;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            return key_message(event.key, message);
        case SDL_WINDOWEVENT:
            return window_event_message(event.window, message);
        default:
            return false;
    }
}
// A refresh of the window's display in counter ticks.
int64_t refresh_ticks() {
    SDL_DisplayMode mode;
    const int hertz = SDL_GetWindowDisplayMode(window, &mode) == 0 && mode.refresh_rate > 0 ? mode.refresh_rate
                                                                                             : DEFAULT_REFRESH_HZ;
    return static_cast<int64_t>(SDL_GetPerformanceFrequency()) / hertz;
}

int64_t counter_now() { return static_cast<int64_t>(SDL_GetPerformanceCounter()); }
}  // namespace

const char* sdl_display_missing() {
    const char* named = std::getenv("SDL_VIDEODRIVER");
    if (named && named[0]) return nullptr;
    const bool unset = !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return unset ? "DISPLAY and WAYLAND_DISPLAY are not set" : SDL_GetError();
    const char* driver = SDL_GetCurrentVideoDriver();
    const bool unseen = !driver || std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0;
    if (!unseen) return nullptr;  // kept up: the window's start finds it so
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return unset ? "DISPLAY and WAYLAND_DISPLAY are not set" : "SDL's video found none but its unseen offscreen one";
}

bool window_register_class(WindowProcedure window_procedure) {
    procedure = window_procedure;
    return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
}

// The mode is taken when the full-screen window is shown; here it is looked
// up among the display's modes, at the requested depth when offered.
bool window_switch_display(int width, int height, int bits) {
    full_screen_mode_chosen = false;
    desktop_chosen = false;
    const int count = SDL_GetNumDisplayModes(0);
    for (int i = 0; i < count; ++i) {
        SDL_DisplayMode mode;
        if (SDL_GetDisplayMode(0, i, &mode) != 0 || mode.w != width || mode.h != height) continue;
        const bool same_depth = static_cast<int>(SDL_BITSPERPIXEL(mode.format)) == bits;
        if (!full_screen_mode_chosen || same_depth) full_screen_mode = mode;
        full_screen_mode_chosen = true;
        if (same_depth) break;
    }
    return full_screen_mode_chosen;
}

// SDL's desktop full screen, over the first display's bounds: the window is
// also made that large, which covers the screen where no window manager
// takes the full-screen request.
bool window_switch_desktop() {
    desktop_chosen = SDL_GetDisplayBounds(0, &desktop_bounds) == 0 && desktop_bounds.w > 0 && desktop_bounds.h > 0;
    return desktop_chosen;
}

void window_restore_display() {
    if (window) SDL_SetWindowFullscreen(window, 0);
    full_screen_mode_chosen = false;
    desktop_chosen = false;
}

void window_show_cursor(bool shown) { SDL_ShowCursor(shown ? SDL_ENABLE : SDL_DISABLE); }

// On X11 the pixel format of a GL window is fixed when the window is made, so
// the double-buffered RGBA format with a 16-bit depth buffer is asked for here.
bool window_create(const char* title, int width, int height, int bits, bool fullscreen) {
    SDL_GL_ResetAttributes();
    const int red = bits <= 16 ? 5 : 8, green = bits <= 16 ? 6 : 8, blue = bits <= 16 ? 5 : 8;
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, red);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, green);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, blue);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 16);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    // High-density displays get a drawable of their own pixels; the view
    // follows its size.
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN | SDL_WINDOW_ALLOW_HIGHDPI;
    SDL_Rect place{0, 0, width, height};
    if (!fullscreen) {
        flags |= SDL_WINDOW_RESIZABLE;
    } else if (desktop_chosen) {
        flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
        place = desktop_bounds;
    } else {
        flags |= SDL_WINDOW_FULLSCREEN;
    }
    window = SDL_CreateWindow(title, place.x, place.y, place.w, place.h, flags);
    if (!window) return false;
    if (fullscreen && full_screen_mode_chosen) return SDL_SetWindowDisplayMode(window, &full_screen_mode) == 0;
    return true;
}

bool window_get_device() {
    device_held = window != nullptr;
    return device_held;
}

// The format was chosen with the window; what is left is to confirm that the
// window is a GL window.
bool window_choose_pixel_format() { return (SDL_GetWindowFlags(window) & SDL_WINDOW_OPENGL) != 0; }

bool window_set_pixel_format() { return true; }

bool window_create_context() {
    context = SDL_GL_CreateContext(window);
    return context != nullptr;
}

// Frames at the display's refresh: adaptive where offered (a late frame is
// shown at once rather than a whole refresh later), else plain vertical sync;
// where neither is, SDL's default stands.
bool window_make_current() {
    if (SDL_GL_MakeCurrent(window, context) != 0) return false;
    if (SDL_GL_SetSwapInterval(-1) != 0) SDL_GL_SetSwapInterval(1);
    return true;
}

void window_show() {
    SDL_DisableScreenSaver();
    SDL_ShowWindow(window);
    SDL_RaiseWindow(window);
}

void window_view_size(int* width, int* height) {
    if (window) SDL_GL_GetDrawableSize(window, width, height);
}

bool window_scales_points() { return true; }

// The pacing (platform/sdl/frame_pace.h) holds the next frame back in
// window_peek_message, so that what follows a swap (the sync trace) sees the
// moment of the swap itself.
void window_swap_buffers() {
    SDL_GL_SwapWindow(window);
    frame_pace_swapped(&pace, counter_now(), refresh_ticks());
}

bool window_holds_context() { return context != nullptr; }
bool window_holds_device() { return device_held; }
bool window_holds_window() { return window != nullptr; }

bool window_release_current() { return SDL_GL_MakeCurrent(window, nullptr) == 0; }

bool window_delete_context() {
    SDL_GL_DeleteContext(context);
    context = nullptr;
    return true;
}

bool window_release_device() {
    device_held = false;
    return true;
}

bool window_destroy() {
    SDL_DestroyWindow(window);
    window = nullptr;
    SDL_EnableScreenSaver();
    return true;
}

bool window_unregister_class() {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return true;
}

// While the window is minimised or hidden the shell draws nothing and only
// waits for messages: the poll then waits for an event, a few milliseconds
// at least, rather than spinning (once per pass). While frames are paced and
// the next is not yet due, it waits for an event until it is; a message ends
// the wait at once. Both: a window that SDL still takes for minimised while
// the shell draws again keeps its pacing.
bool window_peek_message(WindowMessage* message) {
    if (posted_quit_take(&quit, message)) return true;
    SDL_Event event;
    while (SDL_PollEvent(&event))
        if (event_message(event, message)) return true;
    const bool idle = window && (SDL_GetWindowFlags(window) & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_HIDDEN));
    const int64_t frequency = static_cast<int64_t>(SDL_GetPerformanceFrequency());
    for (;;) {
        const int64_t now = counter_now();
        int64_t wait_ms = frame_pace_wait(&pace, now) * 1000 / frequency;
        if (idle && wait_ms < IDLE_WAIT_MS) wait_ms = IDLE_WAIT_MS;
        if (wait_ms < 1) {
            frame_pace_begin(&pace, now);
            return false;
        }
        if (SDL_WaitEventTimeout(&event, static_cast<int>(wait_ms)) && event_message(event, message)) return true;
        if (idle) {
            frame_pace_begin(&pace, counter_now());
            return false;
        }
    }
}

void window_dispatch_message(const WindowMessage* message) {
    procedure(message->window, message->message, message->wparam, message->lparam);
}

void window_post_quit(int code) { posted_quit_put(&quit, code); }

// Alt+F4 becomes the close command, and the close command a close message, as
// the system's default procedure does.
intptr_t window_default_procedure(void* handle, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    if (message == MESSAGE_SYSKEYDOWN && wparam == KEY_F4 && (lparam & KEY_CONTEXT_ALT))
        return procedure(handle, MESSAGE_SYSCOMMAND, COMMAND_CLOSE, 0);
    if (message == MESSAGE_SYSCOMMAND && wparam == COMMAND_CLOSE) return procedure(handle, MESSAGE_CLOSE, 0, 0);
    return 0;
}
