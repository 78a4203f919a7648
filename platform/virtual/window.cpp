// A window that exists only as a log: steps succeed unless told to fail, and
// messages come from a script. Main thread.
#include "platform/posted_quit.h"
#include "platform/virtual/virtual.h"
#include "platform/virtual/virtual_window.h"

namespace {
// Keeps the state of one pretend window in file-level variables and answers the window functions
// from it. Steps other than the buffer swap go through run, which logs them beside the message box
// count and takes their result from the failing table. Creation steps store that result as a
// handle flag. Messages go from a copied script through window_peek_message to
// window_dispatch_message, which calls the procedure given to window_register_class, so
// registering must come before dispatching.
constexpr int LOG_SIZE = 64;
constexpr int SCRIPT_SIZE = 64;

WindowProcedure procedure;
bool failing[STEP_COUNT];
bool context, device, window;
VirtualWindowRequest request;
VirtualWindowCall call_log[LOG_SIZE];
int log_count;
int swaps;
VirtualWindowEvent script[SCRIPT_SIZE];
int script_count, script_next, idle_before_next;
int idle_polls;
int view_width, view_height;  // 0: the size asked for
bool scales_points;
PostedQuit quit;
bool exhausted_idle_given;

// Logs the step; true when it succeeds.
bool run(VirtualWindowStep step) {
    const VirtualBoxRecord* boxes = nullptr;
    const int shown = virtual_boxes_shown(&boxes);
    // A full log drops further entries, yet the step still gets its outcome, so what the caller
    // sees does not depend on the log's size.
    if (log_count < LOG_SIZE) call_log[log_count++] = VirtualWindowCall{step, shown};
    return !failing[step];
}
}  // namespace

void virtual_window_reset() {
    procedure = nullptr;
    for (bool& fail : failing) fail = false;
    context = device = window = false;
    request = VirtualWindowRequest{};
    log_count = swaps = 0;
    script_count = script_next = idle_before_next = 0;
    idle_polls = 0;
    quit = PostedQuit{};
    exhausted_idle_given = false;
    view_width = view_height = 0;
    scales_points = false;
}

void virtual_window_clear_log() { log_count = swaps = 0; }

void virtual_window_fail(VirtualWindowStep step) { failing[step] = true; }

void virtual_window_script(const VirtualWindowEvent* events, int count) {
    script_count = count < SCRIPT_SIZE ? count : SCRIPT_SIZE;
    for (int i = 0; i < script_count; ++i) script[i] = events[i];
    script_next = 0;
    // Loads the wait of the first event; each later wait is loaded when the event before it is
    // taken.
    idle_before_next = script_count > 0 ? script[0].idle_polls : 0;
}

// Hands out the live log, not a copy: later steps append to it, and after a clear they overwrite
// it from the first entry.
int virtual_window_calls(const VirtualWindowCall** calls) {
    *calls = call_log;
    return log_count;
}

void virtual_window_set_view_size(int width, int height) {
    view_width = width;
    view_height = height;
}

void virtual_window_set_scales_points(bool scales) { scales_points = scales; }

int virtual_window_swaps() { return swaps; }
VirtualWindowRequest virtual_window_request() { return request; }
int virtual_window_idle_polls() { return idle_polls; }

bool window_register_class(WindowProcedure window_procedure) {
    procedure = window_procedure;
    return run(STEP_REGISTER_CLASS);
}

bool window_switch_display(int, int, int) { return run(STEP_SWITCH_DISPLAY); }
bool window_switch_desktop() { return run(STEP_SWITCH_DESKTOP); }
void window_restore_display() { run(STEP_RESTORE_DISPLAY); }
void window_show_cursor(bool shown) { run(shown ? STEP_SHOW_CURSOR : STEP_HIDE_CURSOR); }

bool window_create(const char* title, int width, int height, int bits, bool fullscreen) {
    // Recorded before the step runs, so a creation told to fail still leaves its arguments to
    // inspect. Only the title's pointer is kept, so the string must outlive any reading of it.
    request = VirtualWindowRequest{title, width, height, bits, fullscreen};
    window = run(STEP_CREATE_WINDOW);
    return window;
}

bool window_get_device() {
    device = run(STEP_GET_DEVICE);
    return device;
}

bool window_choose_pixel_format() { return run(STEP_CHOOSE_PIXEL_FORMAT); }
bool window_set_pixel_format() { return run(STEP_SET_PIXEL_FORMAT); }

bool window_create_context() {
    context = run(STEP_CREATE_CONTEXT);
    return context;
}

bool window_make_current() { return run(STEP_MAKE_CURRENT); }
void window_show() { run(STEP_SHOW_WINDOW); }
void window_swap_buffers() { ++swaps; }

void window_view_size(int* width, int* height) {
    // Unless both sizes are positive the caller's values stay untouched, so the caller has to fill
    // them in beforehand.
    if (view_width <= 0 || view_height <= 0) return;
    *width = view_width;
    *height = view_height;
}

bool window_scales_points() { return scales_points; }

bool window_holds_context() { return context; }
bool window_holds_device() { return device; }
bool window_holds_window() { return window; }

bool window_release_current() { return run(STEP_RELEASE_CURRENT); }

bool window_delete_context() {
    // Cleared whatever run answers, so window_holds_context is false even after a deletion that
    // was told to fail. The device and the window follow the same rule.
    context = false;
    return run(STEP_DELETE_CONTEXT);
}

bool window_release_device() {
    device = false;
    return run(STEP_RELEASE_DEVICE);
}

bool window_destroy() {
    window = false;
    return run(STEP_DESTROY_WINDOW);
}

bool window_unregister_class() { return run(STEP_UNREGISTER_CLASS); }

// A posted quit is looked for first and so overtakes script events still waiting. Events with
// idle_polls 2 and 0 give, poll by poll: false, false, first event, second event, false, then the
// exhausted quit, which repeats on later polls.
bool window_peek_message(WindowMessage* message) {
    if (posted_quit_take(&quit, message)) return true;
    if (script_next >= script_count) {
        // One empty poll, then the quit that ends the loop.
        if (!exhausted_idle_given) {
            exhausted_idle_given = true;
            ++idle_polls;
            return false;
        }
        *message = WindowMessage{nullptr, MESSAGE_QUIT, VIRTUAL_SCRIPT_EXHAUSTED, 0};
        return true;
    }
    if (idle_before_next > 0) {
        --idle_before_next;
        ++idle_polls;
        return false;
    }
    const VirtualWindowEvent& event = script[script_next++];
    *message = WindowMessage{nullptr, event.message, event.wparam, event.lparam};
    if (script_next < script_count) idle_before_next = script[script_next].idle_polls;
    return true;
}

void window_dispatch_message(const WindowMessage* message) {
    procedure(message->window, message->message, message->wparam, message->lparam);
}

void window_post_quit(int code) { posted_quit_put(&quit, code); }

intptr_t window_default_procedure(void*, uint32_t, uintptr_t, intptr_t) { return -1; }
