// The fullscreen question, the loop that handles one message or draws one
// frame per pass, and the shutdown; shared by both shells. Main thread.
#include "shell/main_loop.h"

#include "platform/message_box.h"
#include "platform/window.h"
#include "scene/frame.h"
#include "shell/window.h"
#include "shell/window_proc.h"

namespace {
constexpr const char* WINDOW_TITLE = "Dulm Wendrago k-trimbo*";
constexpr int VIEW_BITS = 16;
}  // namespace

void (*frame_shown_hook)();

int run_intro(const IntroOptions* options) {
    bool fullscreen = options->fullscreen;
    if (options->ask_fullscreen &&
        platform_message_box("FullScreen?", "Dulm // Wendrago k-trimbo*", BOX_YESNO | BOX_ICONQUESTION) ==
            BOX_ANSWER_NO)
        fullscreen = false;
    if (!open_window(WINDOW_TITLE, options->width, options->height, VIEW_BITS, fullscreen)) return 0;

    WindowMessage message{};
    bool done = false;
    while (!done) {
        if (window_peek_message(&message)) {
            if (message.message == MESSAGE_QUIT) done = true;
            else window_dispatch_message(&message);
        } else if (app_active) {
            // Escape counts only if it is still held when the queue runs empty.
            if (key_down[KEY_ESCAPE]) {
                done = true;
            } else {
                draw_frame();
                window_swap_buffers();
                if (frame_shown_hook) frame_shown_hook();
            }
        }
    }
    close_window();
    return static_cast<int>(message.wparam);
}
