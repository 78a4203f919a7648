// Offscreen OpenGL through EGL's surfaceless platform. Main thread.
#include "platform/virtual/gl_offscreen.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
// Opens an EGL display and a context without any surface, then builds a framebuffer object to draw
// into and read back. The caller's record holds the handles, while the looked-up framebuffer entry
// points sit in one table shared by all records. Opening stores each handle as soon as it exists,
// so that closing can undo an open that stopped halfway. Reading uses whichever context is
// current, so it must follow a successful open.
#define GL_GLEXT_PROTOTYPES 0
#include <GL/gl.h>
#include <GL/glext.h>

namespace {
// Framebuffer-object entry points, looked up once the context is current.
struct FramebufferCalls {
    PFNGLGENFRAMEBUFFERSPROC gen_framebuffers;
    PFNGLDELETEFRAMEBUFFERSPROC delete_framebuffers;
    PFNGLBINDFRAMEBUFFERPROC bind_framebuffer;
    PFNGLGENRENDERBUFFERSPROC gen_renderbuffers;
    PFNGLDELETERENDERBUFFERSPROC delete_renderbuffers;
    PFNGLBINDRENDERBUFFERPROC bind_renderbuffer;
    PFNGLRENDERBUFFERSTORAGEPROC renderbuffer_storage;
    PFNGLFRAMEBUFFERRENDERBUFFERPROC framebuffer_renderbuffer;
    PFNGLCHECKFRAMEBUFFERSTATUSPROC check_framebuffer_status;
};
// All null until an open gets as far as a current context; closing tests an entry before it calls
// through the table.
FramebufferCalls calls;

template <typename T>
bool look_up(T* slot, const char* name) {
    *slot = reinterpret_cast<T>(eglGetProcAddress(name));
    return *slot != nullptr;
}

// Stops at the first name that is not found, and the open then fails as a whole.
bool look_up_framebuffer_calls() {
    return look_up(&calls.gen_framebuffers, "glGenFramebuffers") &&
           look_up(&calls.delete_framebuffers, "glDeleteFramebuffers") &&
           look_up(&calls.bind_framebuffer, "glBindFramebuffer") &&
           look_up(&calls.gen_renderbuffers, "glGenRenderbuffers") &&
           look_up(&calls.delete_renderbuffers, "glDeleteRenderbuffers") &&
           look_up(&calls.bind_renderbuffer, "glBindRenderbuffer") &&
           look_up(&calls.renderbuffer_storage, "glRenderbufferStorage") &&
           look_up(&calls.framebuffer_renderbuffer, "glFramebufferRenderbuffer") &&
           look_up(&calls.check_framebuffer_status, "glCheckFramebufferStatus");
}

EGLDisplay open_display() {
    EGLDisplay display = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY) return EGL_NO_DISPLAY;
    // Initialising a display that is already initialised has no effect, so a later open can pass
    // through here again.
    if (!eglInitialize(display, nullptr, nullptr)) return EGL_NO_DISPLAY;
    return display;
}
}  // namespace

// Mesa's software driver keeps a few allocations of its own past a context's
// end; the leak checker of sanitizer builds is told to pass over them.
extern "C" const char* __lsan_default_suppressions() { return "leak:swrast_dri.so\nleak:libLLVM\n"; }

// The record is overwritten at once, so one that still holds a context must be closed before it is
// passed in again.
bool gl_offscreen_open(GlOffscreen* target, int32_t width, int32_t height) {
    *target = GlOffscreen{};
    if (width <= 0 || height <= 0) return false;
    EGLDisplay display = open_display();
    if (display == EGL_NO_DISPLAY) return false;
    target->display = display;
    // Without an explicit surface type EGL looks for configs that can draw to windows. The mask 0
    // drops that demand, as no surface is ever made here.
    const EGLint config_attributes[] = {EGL_SURFACE_TYPE, 0, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint config_count = 0;
    // The API is bound before the context is created because EGL otherwise makes OpenGL ES
    // contexts. Choosing a config can succeed with no match, hence the separate test of the count.
    if (!eglBindAPI(EGL_OPENGL_API) || !eglChooseConfig(display, config_attributes, &config, 1, &config_count) ||
        config_count < 1) {
        gl_offscreen_close(target);
        return false;
    }
    // No profile is asked for: a desktop context without one keeps the
    // legacy (compatibility) calls the scene draws with.
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, nullptr);
    if (context == EGL_NO_CONTEXT) {
        gl_offscreen_close(target);
        return false;
    }
    // Stored before it is made current, so that a failure in the next step still destroys it.
    target->context = context;
    if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context) || !look_up_framebuffer_calls()) {
        gl_offscreen_close(target);
        return false;
    }
    calls.gen_framebuffers(1, &target->framebuffer);
    calls.bind_framebuffer(GL_FRAMEBUFFER, target->framebuffer);
    calls.gen_renderbuffers(1, &target->color_buffer);
    calls.bind_renderbuffer(GL_RENDERBUFFER, target->color_buffer);
    calls.renderbuffer_storage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    calls.framebuffer_renderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, target->color_buffer);
    calls.gen_renderbuffers(1, &target->depth_buffer);
    calls.bind_renderbuffer(GL_RENDERBUFFER, target->depth_buffer);
    calls.renderbuffer_storage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
    calls.framebuffer_renderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, target->depth_buffer);
    // Tested only after both attachments are in place, as the answer depends on their formats and
    // sizes together.
    if (calls.check_framebuffer_status(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        gl_offscreen_close(target);
        return false;
    }
    // Draw and read buffer selections belong to the bound framebuffer object, so they come after
    // the bind.
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    // A context first made current without a surface has no window size to take its viewport from,
    // so it is set here.
    glViewport(0, 0, width, height);
    target->width = width;
    target->height = height;
    return true;
}

void gl_offscreen_close(GlOffscreen* target) {
    EGLDisplay display = static_cast<EGLDisplay>(target->display);
    // The deletes act on the current context, which must be the target's own. After an open that
    // failed early the names are still 0 and are skipped.
    if (target->context && calls.delete_framebuffers) {
        if (target->framebuffer) calls.delete_framebuffers(1, &target->framebuffer);
        if (target->color_buffer) calls.delete_renderbuffers(1, &target->color_buffer);
        if (target->depth_buffer) calls.delete_renderbuffers(1, &target->depth_buffer);
    }
    if (display) {
        // Releases the context first: EGL puts off destroying one that is still current.
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (target->context) eglDestroyContext(display, static_cast<EGLContext>(target->context));
        // The display stays initialised: terminating it unloads the driver,
        // and a later open in the same process would load it anew.
    }
    *target = GlOffscreen{};
}

void gl_offscreen_read(const GlOffscreen* target, uint8_t* rgba) {
    glFinish();
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // With a width of 2 and a height of 3 a row takes 8 bytes: y = 0 reads GL row 2 to offset 0,
    // and y = 2 reads GL row 0 to offset 16.
    const int32_t row_bytes = target->width * 4;
    // GL's rows run bottom to top; read each into its place from the top.
    for (int32_t y = 0; y < target->height; ++y) {
        glReadPixels(0, target->height - 1 - y, target->width, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba + y * row_bytes);
    }
}
