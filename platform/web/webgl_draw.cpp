// The WebGL side of the page's GL: one shader pair for every batch, one
// stream buffer, and the blend and depth state set only when it changes.
// Main thread, with the WebGL context current.
#include "platform/web/webgl_draw.h"

#include <webgl/webgl1.h>

namespace {
// Points come as sprites 2 pixels larger than their size when smooth, so the
// soft rim fits; the fragment's coverage of the disc becomes its alpha.
constexpr const char* VERTEX_SHADER =
    "attribute vec4 position;\n"
    "attribute vec4 colour;\n"
    "attribute float edge;\n"
    "uniform float sprite;\n"
    "varying vec4 v_colour;\n"
    "varying float v_edge;\n"
    "void main() {\n"
    "  gl_Position = position;\n"
    "  gl_PointSize = sprite;\n"
    "  v_colour = colour;\n"
    "  v_edge = edge;\n"
    "}\n";
// Coverage falls from 1 to 0 over the pixel centred on the radius. A smooth point of size 4 has
// radius 2 and sprite 6: 1.5 pixels from the centre gives 1, 2 gives 0.5, and 2.5 gives 0.
// Fragments without coverage are discarded, so a sprite's corners write no depth. The sprite
// uniform is in both shaders and must have one precision for them to link: highp here matches the
// vertex shader's default.
constexpr const char* FRAGMENT_SHADER =
    "precision highp float;\n"
    "uniform int mode;\n"       // 0 solid, 1 round point, 2 soft line edge
    "uniform float radius;\n"   // half the point size or line width, in pixels
    "uniform float sprite;\n"
    "varying vec4 v_colour;\n"
    "varying float v_edge;\n"
    "void main() {\n"
    "  float coverage = 1.0;\n"
    "  if (mode == 1) coverage = clamp(radius + 0.5 - length(gl_PointCoord - 0.5) * sprite, 0.0, 1.0);\n"
    "  else if (mode == 2) coverage = clamp(radius + 0.5 - abs(v_edge), 0.0, 1.0);\n"
    "  if (coverage <= 0.0) discard;\n"
    "  gl_FragColor = vec4(v_colour.rgb, v_colour.a * coverage);\n"
    "}\n";

enum Attribute : GLuint { ATTRIBUTE_POSITION, ATTRIBUTE_COLOUR, ATTRIBUTE_EDGE };

GLuint program, buffer;
GLint mode_uniform, radius_uniform, sprite_uniform;

// What WebGL holds now; a batch sets only what differs.
struct Applied {
    // False makes every comparison in apply fail, so the next batch sets everything whatever the
    // other fields hold.
    bool valid;
    bool blend, depth_test;
    uint32_t blend_source, blend_destination, depth_function;
};
Applied applied;

// Returns 0 when the source does not compile, with the shader object already deleted.
GLuint compile(GLenum kind, const char* source) {
    const GLuint shader = emscripten_glCreateShader(kind);
    emscripten_glShaderSource(shader, 1, &source, nullptr);
    emscripten_glCompileShader(shader);
    GLint compiled = 0;
    emscripten_glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    if (!compiled) {
        emscripten_glDeleteShader(shader);
        return 0;
    }
    return shader;
}

// Relies on no other code changing these settings in the context; a change made elsewhere would
// leave the record stale and the needed call left out.
void apply(const DrawState& state) {
    if (!applied.valid || applied.blend != state.blend) {
        if (state.blend) emscripten_glEnable(GL_BLEND);
        else emscripten_glDisable(GL_BLEND);
    }
    if (!applied.valid || applied.depth_test != state.depth_test) {
        if (state.depth_test) emscripten_glEnable(GL_DEPTH_TEST);
        else emscripten_glDisable(GL_DEPTH_TEST);
    }
    // One call sets both factors, so a difference in either sends the pair.
    if (!applied.valid || applied.blend_source != state.blend_source ||
        applied.blend_destination != state.blend_destination)
        emscripten_glBlendFunc(state.blend_source, state.blend_destination);
    if (!applied.valid || applied.depth_function != state.depth_function)
        emscripten_glDepthFunc(state.depth_function);
    applied = Applied{true, state.blend, state.depth_test, state.blend_source, state.blend_destination,
                      state.depth_function};
}
}  // namespace

bool webgl_draw_open() {
    const GLuint vertex = compile(GL_VERTEX_SHADER, VERTEX_SHADER);
    const GLuint fragment = compile(GL_FRAGMENT_SHADER, FRAGMENT_SHADER);
    if (!vertex || !fragment) return false;
    program = emscripten_glCreateProgram();
    emscripten_glAttachShader(program, vertex);
    emscripten_glAttachShader(program, fragment);
    // Attribute indices take effect only at linking, so they are bound before it; the pointers
    // below use the same enum values.
    emscripten_glBindAttribLocation(program, ATTRIBUTE_POSITION, "position");
    emscripten_glBindAttribLocation(program, ATTRIBUTE_COLOUR, "colour");
    emscripten_glBindAttribLocation(program, ATTRIBUTE_EDGE, "edge");
    emscripten_glLinkProgram(program);
    // Attached shaders are only marked here and go away with the program.
    emscripten_glDeleteShader(vertex);
    emscripten_glDeleteShader(fragment);
    GLint linked = 0;
    emscripten_glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (!linked) {
        emscripten_glDeleteProgram(program);
        program = 0;
        return false;
    }
    // The program stays in use from here on: webgl_draw sets uniforms without selecting it again.
    emscripten_glUseProgram(program);
    mode_uniform = emscripten_glGetUniformLocation(program, "mode");
    radius_uniform = emscripten_glGetUniformLocation(program, "radius");
    sprite_uniform = emscripten_glGetUniformLocation(program, "sprite");
    emscripten_glGenBuffers(1, &buffer);
    // Each attribute pointer records the buffer bound at the time of its call, so the buffer must
    // be bound before the pointers are set.
    emscripten_glBindBuffer(GL_ARRAY_BUFFER, buffer);
    const GLsizei stride = sizeof(DrawVertex);
    emscripten_glEnableVertexAttribArray(ATTRIBUTE_POSITION);
    emscripten_glVertexAttribPointer(ATTRIBUTE_POSITION, 4, GL_FLOAT, GL_FALSE, stride, nullptr);
    emscripten_glEnableVertexAttribArray(ATTRIBUTE_COLOUR);
    // The offsets follow DrawVertex: four floats fill bytes 0 to 15, the colour bytes 16 to 19,
    // and edge starts at 20, for a stride of 24. GL_TRUE scales the bytes, so 255 reaches the
    // shader as 1.0. A change to the struct must be carried over here.
    emscripten_glVertexAttribPointer(ATTRIBUTE_COLOUR, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                                     reinterpret_cast<const void*>(16));
    emscripten_glEnableVertexAttribArray(ATTRIBUTE_EDGE);
    emscripten_glVertexAttribPointer(ATTRIBUTE_EDGE, 1, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(20));
    // The desktop's 16-bit frame buffers are not dithered by the scene's GL either.
    emscripten_glDisable(GL_DITHER);
    // Forgets what an earlier context held, so the first batch sets its whole state.
    applied = Applied{};
    return true;
}

// Zeroing the names makes a second call do nothing and makes webgl_draw return early until the
// next successful open.
void webgl_draw_close() {
    if (buffer) emscripten_glDeleteBuffers(1, &buffer);
    if (program) emscripten_glDeleteProgram(program);
    buffer = program = 0;
    applied = Applied{};
}

void webgl_draw(const DrawState* state, const DrawVertex* vertices, int32_t count) {
    if (!program || count <= 0) return;
    apply(*state);
    // Mode 0 serves triangles and everything not smooth, at full coverage.
    int mode = 0;
    float sprite = state->size;
    if (state->kind == DRAW_POINTS && state->smooth) {
        mode = 1;
        // The radius below still comes from the true size: a point of size 3 gets radius 1.5 in a
        // sprite of 5, whose half side of 2.5 leaves room for the rim, which ends at 2.
        sprite = state->size + 2.0f;
    } else if (state->kind == DRAW_LINES && state->smooth) {
        mode = 2;
    }
    emscripten_glUniform1i(mode_uniform, mode);
    emscripten_glUniform1f(radius_uniform, state->size * 0.5f);
    emscripten_glUniform1f(sprite_uniform, sprite);
    // Replaces the buffer's whole contents, so batches need no offsets and draws already issued
    // keep their data. The buffer object stays the same, so the attribute pointers stay valid. Six
    // vertices take 144 bytes.
    emscripten_glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(count) * sizeof(DrawVertex), vertices,
                            GL_STREAM_DRAW);
    // Lines arrive already widened into triangles, so everything but points is drawn as separate
    // triangles, three vertices each.
    emscripten_glDrawArrays(state->kind == DRAW_POINTS ? GL_POINTS : GL_TRIANGLES, 0, count);
}

// Mask bits other than colour and depth are dropped, since WebGL reports an error for bits it does
// not know and then clears nothing. Blending and the depth test do not affect a clear, so the
// applied record is not consulted.
void webgl_draw_clear(uint32_t mask, const float colour[4], double depth) {
    emscripten_glClearColor(colour[0], colour[1], colour[2], colour[3]);
    emscripten_glClearDepthf(static_cast<float>(depth));
    emscripten_glClear(mask & (GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT));
}

void webgl_draw_viewport(int32_t x, int32_t y, int32_t width, int32_t height) {
    emscripten_glViewport(x, y, width, height);
}
