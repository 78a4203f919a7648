// The message table of the window procedure, shared by both shells.
// Main thread only.
#include "shell/window_proc.h"

#include "platform/window.h"
#include "shell/window.h"

bool key_down[256];
bool app_active = true;

namespace {
uint32_t low_word(uintptr_t value) { return static_cast<uint32_t>(value & 0xFFFF); }
uint32_t high_word(uintptr_t value) { return static_cast<uint32_t>((value >> 16) & 0xFFFF); }
}  // namespace

intptr_t window_proc(void* window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    switch (message) {
        case MESSAGE_ACTIVATE:
            // The high word is the minimized flag; the low word (active,
            // inactive, click-active) is not looked at.
            app_active = high_word(wparam) == 0;
            return 0;
        case MESSAGE_SYSCOMMAND:
            if (wparam == COMMAND_SCREENSAVE || wparam == COMMAND_MONITORPOWER) return 0;
            break;
        case MESSAGE_CLOSE:
            // The window stays; the loop ends on the quit message and
            // close_window destroys it.
            window_post_quit(0);
            return 0;
        case MESSAGE_KEYDOWN:
            if (wparam < 256) key_down[wparam] = true;
            return 0;
        case MESSAGE_KEYUP:
            if (wparam < 256) key_down[wparam] = false;
            return 0;
        case MESSAGE_SIZE: {
            // Minimizing does not always bring an activation message (none
            // when the window was not the active one, nor under Wine when no
            // other window takes the activation), but always this one; the
            // window shows again with a restored or maximized size.
            if (wparam == SIZED_MINIMIZED) app_active = false;
            else if (wparam == SIZED_RESTORED || wparam == SIZED_MAXIMIZED) app_active = true;
            const uintptr_t size = static_cast<uintptr_t>(lparam);
            set_view(static_cast<int>(low_word(size)), static_cast<int>(high_word(size)));
            return 0;
        }
        default:
            break;
    }
    return window_default_procedure(window, message, wparam, lparam);
}
