// The window of the page: the canvas and its WebGL context, the Fullscreen
// API for the full-screen mode, and the message queue fed by the page's key
// events (and size changes, and the end control), handed on as the system
// messages the shell's window procedure reads. A tap or click on the picture
// shows the end control for a few seconds; it ends the intro as Escape does.
// The canvas's pixels follow its displayed size times the current pixel
// ratio, as a resized window's drawable does, and a context the browser
// takes away is made again when it gives it back. The
// browser's main thread (the event callbacks only queue messages or set flags
// that the frame's end reads).
#include <emscripten/emscripten.h>
#include <emscripten/html5.h>

#include <cmath>

#include "platform/posted_quit.h"
#include "platform/web/gl_web.h"
#include "platform/web/web_page.h"
#include "platform/web/web_window.h"
#include "platform/window.h"

namespace {
constexpr const char* CANVAS = "#canvas";
constexpr const char* END_CONTROL = "#end";
constexpr int QUEUE_SIZE = 64;
constexpr double END_CONTROL_MS = 4000.0;  // how long a tap shows the end control

WindowProcedure procedure;
EMSCRIPTEN_WEBGL_CONTEXT_HANDLE context;
EMSCRIPTEN_WEBGL_CONTEXT_HANDLE prepared;  // made ahead, not yet taken
bool drawing_ready;                        // the shaders of `context` are made
bool window_held, device_held, full_screen_held, gl_missing, keep_pixels;
bool context_lost, context_restored;  // set by the context's events, read at the frame's end
double end_control_until;             // ms on the page's clock; 0: the control is not shown
float fixed_scale;                    // > 0: the canvas keeps the client size times this
int canvas_width, canvas_height;  // the pixels asked of the canvas
void (*frame_hook)();
PostedQuit quit;

// A ring of messages waiting to be taken; a full ring drops the newest.
WindowMessage queue[QUEUE_SIZE];
int queue_first, queue_count;
// Keys whose going down has been taken but not yet seen by the loop, which
// reads the keys held whenever the queue runs empty: their going up waits
// for that, so that a press however short (an on-screen keyboard's, a
// script's) is seen.
bool key_unseen[256];

void queue_put(uint32_t message, uintptr_t wparam, intptr_t lparam) {
    if (queue_count == QUEUE_SIZE) return;
    queue[(queue_first + queue_count) % QUEUE_SIZE] = WindowMessage{nullptr, message, wparam, lparam};
    ++queue_count;
}

EM_BOOL on_key(int type, const EmscriptenKeyboardEvent* event, void*) {
    const unsigned long code = event->keyCode;
    if (code == 0 || code > 255) return EM_FALSE;
    const bool up = type == EMSCRIPTEN_EVENT_KEYUP;
    const bool alt = event->altKey != 0;
    queue_put(key_message_kind(alt, up), static_cast<uintptr_t>(code), key_message_lparam(alt, up, event->repeat != 0));
    return EM_FALSE;  // the browser keeps its own keys
}

// A tap (or click) on the picture shows the end control a while, hidden
// again at the frame's end after that; a visitor with no keyboard has no
// other way to end it.
EM_BOOL on_picture_click(int, const EmscriptenMouseEvent*, void*) {
    end_control_until = emscripten_get_now() + END_CONTROL_MS;
    web_page_end_control(1);
    return EM_FALSE;
}

// The end control (a tap, a click, or Enter or Space on it) is Escape
// pressed and let go.
EM_BOOL on_end_click(int, const EmscriptenMouseEvent*, void*) {
    queue_put(key_message_kind(false, false), KEY_ESCAPE, key_message_lparam(false, false, false));
    queue_put(key_message_kind(false, true), KEY_ESCAPE, key_message_lparam(false, true, false));
    return EM_TRUE;
}

void hide_end_control() {
    if (end_control_until == 0.0 || emscripten_get_now() < end_control_until) return;
    end_control_until = 0.0;
    web_page_end_control(0);
}

// Leaving full screen by the browser's own key (Escape, which the page does
// not see then) leaves the intro running in the page, the canvas following
// the window; Escape in the page then ends it, as on the desktop.
EM_BOOL on_full_screen_change(int, const EmscriptenFullscreenChangeEvent* event, void*) {
    if (!event->isFullscreen) full_screen_held = false;
    return EM_FALSE;
}

// Taking the default away is what lets the browser give the context back.
EM_BOOL on_context_lost(int, const void*, void*) {
    context_lost = true;
    web_page_notice(WEB_NOTICE_PICTURE, "The picture has stopped: the browser has taken its WebGL context away.");
    return EM_TRUE;
}

EM_BOOL on_context_restored(int, const void*, void*) {
    context_restored = true;
    return EM_TRUE;
}

// The canvas's displayed size in pixels of the device, now; while the canvas
// is hidden (before the first frame), the size of the screen area it fills.
bool displayed_size(int* width, int* height) {
    double css_width = 0.0, css_height = 0.0;
    emscripten_get_element_css_size(CANVAS, &css_width, &css_height);
    if (css_width <= 0.0 || css_height <= 0.0) emscripten_get_element_css_size("#screen", &css_width, &css_height);
    const double ratio = emscripten_get_device_pixel_ratio();
    *width = static_cast<int>(std::lround(css_width * ratio));
    *height = static_cast<int>(std::lround(css_height * ratio));
    return *width > 0 && *height > 0;
}

bool set_canvas_size(int width, int height) {
    if (emscripten_set_canvas_element_size(CANVAS, width, height) != EMSCRIPTEN_RESULT_SUCCESS) return false;
    canvas_width = width;
    canvas_height = height;
    return true;
}

// The pixels WebGL draws: the canvas's, but where a browser keeps its drawing
// buffer smaller than a very large canvas.
void view_size(int* width, int* height) {
    *width = canvas_width;
    *height = canvas_height;
    int drawn_width = 0, drawn_height = 0;
    if (context && emscripten_webgl_get_drawing_buffer_size(context, &drawn_width, &drawn_height) ==
                       EMSCRIPTEN_RESULT_SUCCESS && drawn_width > 0 && drawn_height > 0) {
        *width = drawn_width;
        *height = drawn_height;
    }
}

// A new displayed size or pixel ratio (the window resized, zoomed, taken full
// screen) gives the canvas as many pixels, and the shell the size message a
// resized window gets.
void follow_display() {
    int width = 0, height = 0;
    if (fixed_scale > 0.0f || !displayed_size(&width, &height)) return;
    if (width == canvas_width && height == canvas_height) return;
    if (!set_canvas_size(width, height)) return;
    view_size(&width, &height);
    queue_put(MESSAGE_SIZE, SIZED_RESTORED, size_message_lparam(width, height));
}

// The GL subset's objects made again in the context the browser gave back.
void restore_context() {
    context_restored = false;
    if (!context_lost) return;
    context_lost = false;
    if (emscripten_webgl_make_context_current(context) == EMSCRIPTEN_RESULT_SUCCESS && gl_web_restore()) {
        web_page_notice(WEB_NOTICE_PICTURE, nullptr);
        return;
    }
    web_page_notice(WEB_NOTICE_PICTURE,
                    "The picture could not be drawn again after the browser took its WebGL context away.");
}
}  // namespace

void web_window_fixed_size(float scale) { fixed_scale = scale > 0.0f ? scale : 1.0f; }
void web_window_keep_pixels(bool keep) { keep_pixels = keep; }
void web_window_on_frame(void (*hook)()) { frame_hook = hook; }
bool web_window_gl_missing() { return gl_missing; }

bool window_register_class(WindowProcedure window_procedure) {
    procedure = window_procedure;
    emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_DOCUMENT, nullptr, EM_FALSE, on_key);
    emscripten_set_keyup_callback(EMSCRIPTEN_EVENT_TARGET_DOCUMENT, nullptr, EM_FALSE, on_key);
    emscripten_set_fullscreenchange_callback(EMSCRIPTEN_EVENT_TARGET_DOCUMENT, nullptr, EM_FALSE,
                                             on_full_screen_change);
    emscripten_set_click_callback(CANVAS, nullptr, EM_FALSE, on_picture_click);
    emscripten_set_click_callback(END_CONTROL, nullptr, EM_FALSE, on_end_click);
    return true;
}

// The page cannot change the display's mode; full screen is the canvas
// (with the end control over it) filling the screen.
bool window_switch_display(int, int, int) {
    full_screen_held = web_page_fullscreen_enter() != 0;
    return full_screen_held;
}

// The Fullscreen API is the page's only full screen: nothing else to try.
bool window_switch_desktop() { return false; }

void window_restore_display() {
    const bool held = full_screen_held;
    full_screen_held = false;
    if (held) web_page_fullscreen_leave();
}

// The page hides the cursor over the full-screen canvas itself (its style sheet).
void window_show_cursor(bool) {}

// The client size asked for is the canvas's only with a fixed scale; else
// the canvas has the pixels it is shown with (window_view_size tells them).
bool window_create(const char* title, int width, int height, int, bool) {
    emscripten_set_window_title(title);
    int pixels_wide = 0, pixels_high = 0;
    if (fixed_scale > 0.0f || !displayed_size(&pixels_wide, &pixels_high)) {
        const float scale = fixed_scale > 0.0f ? fixed_scale : 1.0f;
        pixels_wide = static_cast<int>(std::lround(width * scale));
        pixels_high = static_cast<int>(std::lround(height * scale));
    }
    if (!set_canvas_size(pixels_wide, pixels_high)) return false;
    window_held = true;
    return true;
}

bool window_get_device() {
    device_held = window_held;
    return device_held;
}

bool window_choose_pixel_format() { return true; }
bool window_set_pixel_format() { return true; }

namespace {
// RGB without alpha (the page does not show through), a depth buffer, no
// multisampling: the pixels the desktop's pixel format gives.
EMSCRIPTEN_WEBGL_CONTEXT_HANDLE make_context() {
    EmscriptenWebGLContextAttributes attributes;
    emscripten_webgl_init_context_attributes(&attributes);
    attributes.alpha = EM_FALSE;
    attributes.depth = EM_TRUE;
    attributes.stencil = EM_FALSE;
    attributes.antialias = EM_FALSE;
    attributes.premultipliedAlpha = EM_FALSE;
    attributes.preserveDrawingBuffer = keep_pixels ? EM_TRUE : EM_FALSE;
    attributes.majorVersion = 1;
    attributes.minorVersion = 0;
    const EMSCRIPTEN_WEBGL_CONTEXT_HANDLE made = emscripten_webgl_create_context(CANVAS, &attributes);
    if (made <= 0) return 0;
    // Watched from its making on: the browser may take it away while the
    // question is on screen too.
    context_lost = context_restored = false;
    emscripten_set_webglcontextlost_callback(CANVAS, nullptr, EM_FALSE, on_context_lost);
    emscripten_set_webglcontextrestored_callback(CANVAS, nullptr, EM_FALSE, on_context_restored);
    return made;
}
}  // namespace

// The shaders are compiled with it, which takes a software WebGL a while too.
bool web_window_prepare_context() {
    if (prepared || context) return true;
    prepared = make_context();
    gl_missing = prepared == 0;
    if (prepared && emscripten_webgl_make_context_current(prepared) == EMSCRIPTEN_RESULT_SUCCESS)
        drawing_ready = gl_web_open();
    return !gl_missing;
}

bool window_create_context() {
    if (!prepared) drawing_ready = false;
    context = prepared ? prepared : make_context();
    prepared = 0;
    gl_missing = context == 0;
    return context != 0;
}

bool window_make_current() {
    if (emscripten_webgl_make_context_current(context) != EMSCRIPTEN_RESULT_SUCCESS) return false;
    if (!drawing_ready) drawing_ready = gl_web_open();
    return drawing_ready;
}

void window_show() {}

// The view is the canvas's pixels, points and lines scaled to its height,
// as in a larger window of the Linux intro.
void window_view_size(int* width, int* height) { view_size(width, height); }
bool window_scales_points() { return true; }

void window_swap_buffers() {
    gl_web_flush();
    web_page_frame_wait();
    if (context_restored) restore_context();
    follow_display();
    hide_end_control();
    if (frame_hook) frame_hook();
}

bool window_holds_context() { return context != 0; }
bool window_holds_device() { return device_held; }
bool window_holds_window() { return window_held; }

bool window_release_current() {
    gl_web_close();
    drawing_ready = false;
    return emscripten_webgl_make_context_current(0) == EMSCRIPTEN_RESULT_SUCCESS;
}

bool window_delete_context() {
    emscripten_set_webglcontextlost_callback(CANVAS, nullptr, EM_FALSE, nullptr);
    emscripten_set_webglcontextrestored_callback(CANVAS, nullptr, EM_FALSE, nullptr);
    web_page_notice(WEB_NOTICE_PICTURE, nullptr);
    const bool released = emscripten_webgl_destroy_context(context) == EMSCRIPTEN_RESULT_SUCCESS;
    context = 0;
    return released;
}

bool window_release_device() {
    device_held = false;
    return true;
}

bool window_destroy() {
    window_held = false;
    return true;
}

bool window_unregister_class() {
    emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_DOCUMENT, nullptr, EM_FALSE, nullptr);
    emscripten_set_keyup_callback(EMSCRIPTEN_EVENT_TARGET_DOCUMENT, nullptr, EM_FALSE, nullptr);
    emscripten_set_fullscreenchange_callback(EMSCRIPTEN_EVENT_TARGET_DOCUMENT, nullptr, EM_FALSE, nullptr);
    emscripten_set_click_callback(CANVAS, nullptr, EM_FALSE, nullptr);
    emscripten_set_click_callback(END_CONTROL, nullptr, EM_FALSE, nullptr);
    end_control_until = 0.0;
    web_page_end_control(0);
    return true;
}

bool window_peek_message(WindowMessage* message) {
    if (posted_quit_take(&quit, message)) return true;
    const WindowMessage& next = queue[queue_first];
    if (queue_count == 0 || (next.message == MESSAGE_KEYUP && key_unseen[next.wparam])) {
        for (bool& key : key_unseen) key = false;  // the loop reads the keys now
        return false;
    }
    *message = next;
    if (next.message == MESSAGE_KEYDOWN) key_unseen[next.wparam] = true;
    queue_first = (queue_first + 1) % QUEUE_SIZE;
    --queue_count;
    return true;
}

void window_dispatch_message(const WindowMessage* message) {
    procedure(message->window, message->message, message->wparam, message->lparam);
}

void window_post_quit(int code) { posted_quit_put(&quit, code); }

// The close command becomes a close message, as the system's default
// procedure makes it; the browser keeps Alt+F4 for itself.
intptr_t window_default_procedure(void* handle, uint32_t message, uintptr_t wparam, intptr_t) {
    if (message == MESSAGE_SYSCOMMAND && wparam == COMMAND_CLOSE) return procedure(handle, MESSAGE_CLOSE, 0, 0);
    return 0;
}
