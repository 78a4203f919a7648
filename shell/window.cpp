// Opening and closing the window and its GL context, shared by both shells;
// only the steps themselves are the platform's. Main thread only.
#include "shell/window.h"

#include "platform/message_box.h"
#include "platform/window.h"
#include "scene/frame.h"
#include "shell/view.h"
#include "shell/window_proc.h"

// Takes the window up step by step, from class and display mode through window, device, pixel
// format and GL context to the scene, and undoes it in reverse. open_window records the mode in
// fullscreen_mode, which close_window reads later to decide whether the display and cursor need
// restoring. A step that fails from window creation onward goes through fail_open, which calls
// close_window; the window_holds_ checks let that work from a half-built state.
bool fullscreen_mode;

namespace {
constexpr const char* ERROR_CAPTION = "ERROR";
constexpr const char* SHUTDOWN_CAPTION = "SHUTDOWN ERROR";
constexpr uint32_t ERROR_STYLE = BOX_OK | BOX_ICONEXCLAMATION;
constexpr uint32_t SHUTDOWN_STYLE = BOX_OK | BOX_ICONINFORMATION;

// Releases what was taken, then tells the user which step failed.
bool fail_open(const char* text) {
    // Closing comes first, so that in full screen the display mode and cursor are restored before
    // the box waits for the user.
    close_window();
    platform_message_box(text, ERROR_CAPTION, ERROR_STYLE);
    return false;
}

// The release has already run when its result arrives here as an argument, so a failure only shows
// a box and the caller goes on to the next release.
void report_shutdown(bool released, const char* text) {
    if (!released) platform_message_box(text, SHUTDOWN_CAPTION, SHUTDOWN_STYLE);
}
}  // namespace

bool open_window(const char* title, int width, int height, int bits, bool fullscreen) {
    fullscreen_mode = fullscreen;
    // fullscreen_mode may already be set here although no display was switched, so this path
    // returns directly; fail_open would restore the display and unregister a class that was never
    // registered.
    if (!window_register_class(window_proc)) {
        platform_message_box("Fallo al registrar la clase.", ERROR_CAPTION, ERROR_STYLE);
        return false;
    }
    // Where the mode is refused, full screen at the desktop's size if the
    // system has it; else the question.
    if (fullscreen_mode && !window_switch_display(width, height, bits) && !window_switch_desktop()) {
        const int answer = platform_message_box(
            "El modo de resoulucion pedido en FullScreen no es soportado\npor tu placa de video. Usar modo ventana?",
            "Dulm", BOX_YESNO | BOX_ICONEXCLAMATION);
        if (answer != BOX_ANSWER_YES) {
            // The class stays registered until the process ends.
            platform_message_box("El programa se cerrara.", ERROR_CAPTION, BOX_OK | BOX_ICONERROR);
            return false;
        }
        fullscreen_mode = false;
    }
    // Tested after the fallback above may have cleared the flag, so the cursor is hidden only when
    // close_window will show it again.
    if (fullscreen_mode) window_show_cursor(false);

    if (!window_create(title, width, height, bits, fullscreen_mode))
        return fail_open("Error en la creacion de ventana.");
    if (!window_get_device()) return fail_open("No se puede crear contexto GL de dispositivo.");
    if (!window_choose_pixel_format()) return fail_open("No se puede encontrar un formato de pixeles adecuado.");
    if (!window_set_pixel_format()) return fail_open("No se puede setear el formato de los pixeles.");
    if (!window_create_context()) return fail_open("No se puede crear el contexto de render GL.");
    if (!window_make_current()) return fail_open("No se puede activar el contexto de render GL");

    window_show();
    int view_width = width, view_height = height;
    window_view_size(&view_width, &view_height);
    set_view(view_width, view_height);
    init_scene();
    return true;
}

void set_view(int width, int height) {
    if (window_scales_points()) set_scaled_view(width, height);
    else resize_view(width, height);
}

void close_window() {
    if (fullscreen_mode) {
        window_restore_display();
        window_show_cursor(true);
    }
    // The context is made non-current before it is deleted, and both happen while the device and
    // window it was made for still exist.
    if (window_holds_context()) {
        report_shutdown(window_release_current(), "Fallo en la Liberacion de DC y RC.");
        report_shutdown(window_delete_context(), "Fallo en la liberacion del contexto de render.");
    }
    if (window_holds_device())
        report_shutdown(window_release_device(), "Fallo en la liberacion del contexto del dispositivo");
    if (window_holds_window()) report_shutdown(window_destroy(), "No se puede liberar hWnd.");
    // Comes last because Windows refuses to unregister a class while a window of it exists.
    report_shutdown(window_unregister_class(), "No se puede des-registrar clase.");
}
