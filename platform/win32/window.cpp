// The window, display mode, pixel format and WGL context of intro.exe, and its
// message queue. Main thread only.
#include <windows.h>

#include <cstddef>
#include <cstring>

#include "platform/window.h"

namespace {
constexpr const char* CLASS_NAME = "OpenGL";

// A null window, device or context means not held, which the window_holds functions report.
HINSTANCE instance;
HWND window;
HDC device;
HGLRC context;
WindowProcedure procedure;
int chosen_format;
// Filled once, when the first window exists; its colour depth stays.
PIXELFORMATDESCRIPTOR pixel_format;

static_assert(sizeof(PIXELFORMATDESCRIPTOR) == 40, "pixel format record");
// The display-mode record as the system's first version of it, without the
// panning fields: 148 bytes, the size the mode request gives in dmSize.
constexpr WORD DISPLAY_MODE_SIZE = offsetof(DEVMODEA, dmPanningWidth);
static_assert(DISPLAY_MODE_SIZE == 148, "display mode record");

// Gives the system the calling convention it expects and passes the message on to the stored
// procedure.
LRESULT CALLBACK procedure_entry(HWND handle, UINT message, WPARAM wparam, LPARAM lparam) {
    return procedure(handle, message, wparam, lparam);
}

void fill_pixel_format(int bits) {
    std::memset(&pixel_format, 0, sizeof(pixel_format));
    pixel_format.nSize = sizeof(PIXELFORMATDESCRIPTOR);
    pixel_format.nVersion = 1;
    pixel_format.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    pixel_format.iPixelType = PFD_TYPE_RGBA;
    pixel_format.cColorBits = static_cast<BYTE>(bits);
    pixel_format.cDepthBits = 16;
    pixel_format.iLayerType = PFD_MAIN_PLANE;
}
}  // namespace

bool window_register_class(WindowProcedure window_procedure) {
    // Stored before any window exists, because CreateWindowExA already sends messages to the
    // procedure before it returns.
    procedure = window_procedure;
    instance = GetModuleHandleA(nullptr);
    WNDCLASSA window_class;
    std::memset(&window_class, 0, sizeof(window_class));
    // CS_OWNDC gives the window one device context for its whole life, so the pixel format and the
    // GL context stay with it.
    window_class.style = CS_HREDRAW | CS_VREDRAW | CS_OWNDC;
    window_class.lpfnWndProc = procedure_entry;
    window_class.hInstance = instance;
    window_class.hIcon = LoadIconA(nullptr, IDI_WINLOGO);
    window_class.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    window_class.lpszClassName = CLASS_NAME;
    return RegisterClassA(&window_class) != 0;
}

bool window_switch_display(int width, int height, int bits) {
    DEVMODEA mode;
    std::memset(&mode, 0, sizeof(mode));
    mode.dmSize = DISPLAY_MODE_SIZE;
    mode.dmPelsWidth = static_cast<DWORD>(width);
    mode.dmPelsHeight = static_cast<DWORD>(height);
    mode.dmBitsPerPel = static_cast<DWORD>(bits);
    // Only the fields named here are requested; the refresh rate is left to the system.
    mode.dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT;
    // CDS_FULLSCREEN makes the change temporary and does not store it, so window_restore_display
    // can return to the stored mode by passing null.
    return ChangeDisplaySettingsA(&mode, CDS_FULLSCREEN) == DISP_CHANGE_SUCCESSFUL;
}

// The Windows program asks before it runs in a window instead of the mode.
bool window_switch_desktop() { return false; }

void window_restore_display() { ChangeDisplaySettingsA(nullptr, 0); }

// The system keeps a counter rather than a switch: two hides need two shows before the cursor is
// back.
void window_show_cursor(bool shown) { ShowCursor(shown ? TRUE : FALSE); }

bool window_create(const char* title, int width, int height, int bits, bool fullscreen) {
    RECT rect{0, 0, width, height};
    const DWORD extended_style = fullscreen ? WS_EX_APPWINDOW : WS_EX_APPWINDOW | WS_EX_WINDOWEDGE;
    const DWORD style = fullscreen ? WS_POPUP : WS_OVERLAPPEDWINDOW;
    // Grows the rectangle by the frame so that the client area keeps the requested size. With a
    // frame, left and top become negative, hence the differences below; a popup has none and stays
    // at width x height.
    AdjustWindowRectEx(&rect, style, FALSE, extended_style);
    window = CreateWindowExA(extended_style, CLASS_NAME, title, style | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0,
                             rect.right - rect.left, rect.bottom - rect.top, nullptr, nullptr, instance, nullptr);
    if (!window) return false;
    // The memset in fill_pixel_format and the size set after it make nSize the mark of a filled
    // record, so bits counts only for the first window.
    if (pixel_format.nSize == 0) fill_pixel_format(bits);
    return true;
}

bool window_get_device() {
    device = GetDC(window);
    return device != nullptr;
}

// Picks the closest format the device offers, which may differ from the request.
bool window_choose_pixel_format() {
    chosen_format = ChoosePixelFormat(device, &pixel_format);
    return chosen_format != 0;
}

// The system lets a window's pixel format be set only once, so trying another takes a new window.
// It must be set before window_create_context, which fails on a device without one.
bool window_set_pixel_format() { return SetPixelFormat(device, chosen_format, &pixel_format) != FALSE; }

bool window_create_context() {
    context = wglCreateContext(device);
    return context != nullptr;
}

bool window_make_current() { return wglMakeCurrent(device, context) != FALSE; }

void window_show() {
    ShowWindow(window, SW_SHOW);
    SetForegroundWindow(window);
    SetFocus(window);
}

// The view is the client size asked for, and points keep their size.
void window_view_size(int*, int*) {}
bool window_scales_points() { return false; }

void window_swap_buffers() { SwapBuffers(device); }

bool window_holds_context() { return context != nullptr; }
bool window_holds_device() { return device != nullptr; }
bool window_holds_window() { return window != nullptr; }

bool window_release_current() { return wglMakeCurrent(nullptr, nullptr) != FALSE; }

// The handle is cleared even on failure, so window_holds_context turns false and the release is
// not tried twice.
bool window_delete_context() {
    const bool released = wglDeleteContext(context) != FALSE;
    context = nullptr;
    return released;
}

// Needs the window's handle, so it comes before window_destroy.
bool window_release_device() {
    const bool released = ReleaseDC(window, device) != 0;
    device = nullptr;
    return released;
}

bool window_destroy() {
    // The procedure runs inside this call for the destroy messages, while window still holds the
    // old handle.
    const bool released = DestroyWindow(window) != FALSE;
    window = nullptr;
    return released;
}

bool window_unregister_class() {
    // Fails while a window of the class still exists, so window_destroy comes first.
    const bool released = UnregisterClassA(CLASS_NAME, instance) != FALSE;
    instance = nullptr;
    return released;
}

bool window_peek_message(WindowMessage* message) {
    MSG taken;
    // The null window takes messages of every window of this thread and those posted to the thread
    // itself, the quit message among them.
    if (!PeekMessageA(&taken, nullptr, 0, 0, PM_REMOVE)) return false;
    *message = WindowMessage{taken.hwnd, taken.message, taken.wParam, taken.lParam};
    return true;
}

// Rebuilds the system's record from the four kept fields; time and cursor position stay zero.
// TranslateMessage posts character messages for key presses, which a later window_peek_message
// takes.
void window_dispatch_message(const WindowMessage* message) {
    MSG taken;
    std::memset(&taken, 0, sizeof(taken));
    taken.hwnd = static_cast<HWND>(message->window);
    taken.message = message->message;
    taken.wParam = message->wparam;
    taken.lParam = message->lparam;
    TranslateMessage(&taken);
    DispatchMessageA(&taken);
}

// The quit message comes out only once no other posted messages are waiting.
void window_post_quit(int code) { PostQuitMessage(code); }

// The default for a close message destroys the window, so a procedure that wants its own release
// order must handle that message itself.
intptr_t window_default_procedure(void* handle, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    return DefWindowProcA(static_cast<HWND>(handle), message, wparam, lparam);
}
