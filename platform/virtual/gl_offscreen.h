// An offscreen OpenGL context for tests and offline capture: EGL on the
// surfaceless platform (Mesa's software renderer when there is no GPU), a
// compatibility-profile context, and a framebuffer object of width x height
// (RGBA8 colour, 24-bit depth) bound as the draw and read target.
// Main thread: the context is current on the thread that opened it.
#pragma once
#include <cstdint>

struct GlOffscreen {
    void* display;   // EGLDisplay
    void* context;   // EGLContext
    uint32_t framebuffer;
    uint32_t color_buffer;
    uint32_t depth_buffer;
    int32_t width;
    int32_t height;
};

// Creates the context, makes it current and binds the framebuffer; the
// viewport covers it. False (everything released) when any step fails.
bool gl_offscreen_open(GlOffscreen* target, int32_t width, int32_t height);
// Releases the framebuffer and the context; safe on a closed record.
void gl_offscreen_close(GlOffscreen* target);
// Waits for the drawing and copies the framebuffer into rgba (width x height
// x 4 bytes), top row first, as an image file stores it.
void gl_offscreen_read(const GlOffscreen* target, uint8_t* rgba);
