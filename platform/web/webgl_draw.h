// Drawing gathered vertices with WebGL: points as round or square sprites,
// lines as strips of two triangles with a soft edge, triangles as they are.
// The vertices come already transformed to clip space. Main thread, with the
// WebGL context current.
#pragma once
#include <cstdint>

// One vertex: clip-space position, colour (clamped to bytes), and for lines
// the signed distance in pixels from the line's centre.
struct DrawVertex {
    float x, y, z, w;
    uint8_t r, g, b, a;
    float edge;
};

enum DrawKind : uint8_t { DRAW_POINTS, DRAW_LINES, DRAW_TRIANGLES };

// The state one batch is drawn with; GL enum values as GL 1.1 spells them
// (WebGL shares them).
struct DrawState {
    DrawKind kind;
    bool blend;
    bool depth_test;
    bool smooth;          // round points, soft line edges
    uint32_t blend_source, blend_destination;
    uint32_t depth_function;
    float size;           // point size or line width, in pixels
};

bool webgl_draw_open();
void webgl_draw_close();
void webgl_draw(const DrawState* state, const DrawVertex* vertices, int32_t count);
void webgl_draw_clear(uint32_t mask, const float colour[4], double depth);
void webgl_draw_viewport(int32_t x, int32_t y, int32_t width, int32_t height);
