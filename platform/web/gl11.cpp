// The OpenGL 1.1 calls the scene makes, over WebGL: matrix stacks, the
// current colour, the enables, and immediate mode assembled on the CPU into
// clip-space batches. Consecutive primitives drawn with the same state go out
// as one batch, so the scroller's glyphs (one glBegin each) are one draw.
// Lights, normals, texture generation, hints and the shade model are taken
// and have no effect, as the scene never lets them change the image.
// Its state is one record (GlSubset): what the scene set, which a context
// given back keeps, and what is gathered for the context, which starts
// afresh then. Main thread, with the WebGL context current.
#include <GL/gl.h>

#include <cmath>
#include <cstring>

#include "platform/web/gl_web.h"
#include "platform/web/web_window.h"
#include "platform/web/webgl_draw.h"

namespace {
// Turns fixed-function calls into points and triangles for webgl_draw. glVertex3f transforms each
// vertex at once by projection x modelview and stamps it with the current colour; finished
// primitives then pass through reserve and put into one shared batch. Most state setters just
// store a value: reserve compares the values with the batch's state when a primitive arrives and
// flushes on a difference. glClear and glViewport act on WebGL directly, so they flush first to
// keep the drawing order. gl_web_open must run before the matrices are used, since the stacks
// start as zeros.
constexpr int STACK_DEPTH = 32;
constexpr int32_t BATCH_VERTICES = 1 << 17;

struct Matrix {
    float m[16];  // column-major, as GL stores it
};

// What the scene set through the calls: the matrices, the colours, the
// enables and the viewport. A context the browser gives back keeps it.
struct GlState {
    Matrix modelview_stack[STACK_DEPTH];
    Matrix projection_stack[STACK_DEPTH];
    int modelview_depth, projection_depth;
    GLenum matrix_mode = GL_MODELVIEW;
    Matrix combined;  // projection x modelview
    bool combined_stale = true;
    uint8_t colour[4] = {255, 255, 255, 255};  // the current colour, clamped to bytes once when set
    float clear_colour[4];
    double clear_depth = 1.0;
    bool blend, depth_test, point_smooth, line_smooth;
    GLenum blend_source = GL_ONE, blend_destination = GL_ZERO;
    GLenum depth_function = GL_LESS;
    float point_size = 1.0f, line_width = 1.0f;
    float viewport_width = 1.0f, viewport_height = 1.0f;
    int32_t viewport[4];  // as last set, for a context given back
    bool drawing_nothing;  // frames are worked through without drawing (see web_window.h)
};

// What is gathered for the context: the primitive being assembled between
// glBegin and glEnd, and the batch of vertices not yet drawn (their count;
// the vertices stand in GlSubset.batch). A context given back, or a new
// one, starts it afresh.
struct GlGathered {
    GLenum begin_mode;
    bool inside_begin;
    DrawVertex pending[4];
    int pending_count;
    DrawVertex strip_first, strip_last;
    int strip_count;
    int32_t batch_count;
    DrawState batch_state;
};

// The subset's whole state, process-wide.
struct GlSubset {
    GlState state;
    GlGathered gathered;
    DrawVertex batch[BATCH_VERTICES];
};
GlSubset gl{};

void identity(Matrix* matrix) {
    std::memset(matrix, 0, sizeof(*matrix));
    matrix->m[0] = matrix->m[5] = matrix->m[10] = matrix->m[15] = 1.0f;
}

Matrix* current_matrix() {
    GlState& now = gl.state;
    now.combined_stale = true;
    return now.matrix_mode == GL_PROJECTION ? &now.projection_stack[now.projection_depth]
                                            : &now.modelview_stack[now.modelview_depth];
}

// a = a x b
void multiply(Matrix* a, const Matrix& b) {
    // Built apart because the sums still need the old entries of a, which writing in place would
    // overwrite.
    Matrix product;
    for (int column = 0; column < 4; ++column) {
        for (int row = 0; row < 4; ++row) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) sum += a->m[k * 4 + row] * b.m[column * 4 + k];
            product.m[column * 4 + row] = sum;
        }
    }
    *a = product;
}

const Matrix& combined_matrix() {
    GlState& now = gl.state;
    if (now.combined_stale) {
        now.combined = now.projection_stack[now.projection_depth];
        multiply(&now.combined, now.modelview_stack[now.modelview_depth]);
        now.combined_stale = false;
    }
    return now.combined;
}

uint8_t colour_byte(float value) {
    // The negated test makes NaN give 0 as well, so it does not reach lround. Halves round away
    // from zero: 0.5 gives 127.5, hence 128.
    if (!(value > 0.0f)) return 0;
    if (value >= 1.0f) return 255;
    return static_cast<uint8_t>(std::lround(value * 255.0f));
}

void flush() {
    if (gl.gathered.batch_count > 0) webgl_draw(&gl.gathered.batch_state, gl.batch, gl.gathered.batch_count);
    gl.gathered.batch_count = 0;
}

// Room for `count` more vertices drawn with the state of `kind`.
void reserve(DrawKind kind, int32_t count) {
    const GlState& now = gl.state;
    DrawState state{};
    state.kind = kind;
    state.blend = now.blend;
    state.depth_test = now.depth_test;
    state.smooth = kind == DRAW_POINTS ? now.point_smooth : kind == DRAW_LINES ? now.line_smooth : false;
    state.blend_source = now.blend_source;
    state.blend_destination = now.blend_destination;
    state.depth_function = now.depth_function;
    state.size = kind == DRAW_POINTS ? now.point_size : kind == DRAW_LINES ? now.line_width : 0.0f;
    const DrawState& b = gl.gathered.batch_state;
    const bool same = gl.gathered.batch_count > 0 && b.kind == state.kind && b.blend == state.blend &&
                      b.depth_test == state.depth_test && b.smooth == state.smooth &&
                      b.blend_source == state.blend_source && b.blend_destination == state.blend_destination &&
                      b.depth_function == state.depth_function && b.size == state.size;
    if (!same || gl.gathered.batch_count + count > BATCH_VERTICES) flush();
    gl.gathered.batch_state = state;
}

void put(const DrawVertex& vertex) { gl.batch[gl.gathered.batch_count++] = vertex; }

// Cuts the segment to the part in front of the near plane (z >= -w).
bool clip_near(DrawVertex* a, DrawVertex* b) {
    // Distances from the plane, zero on it. With da = 1 and db = -3, t = 1 / 4, and a quarter of
    // the way from a to b the distance is 1 - 0.25 x 4 = 0. Past the two tests the signs differ,
    // so da - db cannot be zero.
    const float da = a->z + a->w, db = b->z + b->w;
    if (da < 0.0f && db < 0.0f) return false;
    if (da >= 0.0f && db >= 0.0f) return true;
    const float t = da / (da - db);
    DrawVertex* outside = da < 0.0f ? a : b;
    const DrawVertex& from = *a;
    const DrawVertex& to = *b;
    DrawVertex cut = from;
    cut.x = from.x + t * (to.x - from.x);
    cut.y = from.y + t * (to.y - from.y);
    cut.z = from.z + t * (to.z - from.z);
    cut.w = from.w + t * (to.w - from.w);
    *outside = cut;
    return true;
}

// A line segment as two triangles across its width (plus a pixel of soft
// edge each side when smooth), widened in window space.
void segment(DrawVertex a, DrawVertex b) {
    if (!clip_near(&a, &b) || a.w <= 0.0f || b.w <= 0.0f) return;
    const GlState& now = gl.state;
    const float ax = a.x / a.w * 0.5f * now.viewport_width, ay = a.y / a.w * 0.5f * now.viewport_height;
    const float bx = b.x / b.w * 0.5f * now.viewport_width, by = b.y / b.w * 0.5f * now.viewport_height;
    float dx = bx - ax, dy = by - ay;
    const float length = std::sqrt(dx * dx + dy * dy);
    if (length > 1e-6f) {
        dx /= length;
        dy /= length;
    } else {
        dx = 1.0f;
        dy = 0.0f;
    }
    const float half = now.line_width * 0.5f + (now.line_smooth ? 1.0f : 0.0f);
    // The normal in clip units per unit of w.
    const float nx = -dy * half * 2.0f / now.viewport_width, ny = dx * half * 2.0f / now.viewport_height;
    DrawVertex corner[4] = {a, a, b, b};
    const float side[4] = {1.0f, -1.0f, 1.0f, -1.0f};
    for (int i = 0; i < 4; ++i) {
        corner[i].x += side[i] * nx * corner[i].w;
        corner[i].y += side[i] * ny * corner[i].w;
        corner[i].edge = side[i] * half;
    }
    reserve(DRAW_LINES, 6);
    put(corner[0]);
    put(corner[1]);
    put(corner[2]);
    put(corner[2]);
    put(corner[1]);
    put(corner[3]);
}

DrawVertex transformed(float x, float y, float z) {
    const float* m = combined_matrix().m;
    DrawVertex vertex;
    vertex.x = m[0] * x + m[4] * y + m[8] * z + m[12];
    vertex.y = m[1] * x + m[5] * y + m[9] * z + m[13];
    vertex.z = m[2] * x + m[6] * y + m[10] * z + m[14];
    vertex.w = m[3] * x + m[7] * y + m[11] * z + m[15];
    const uint8_t* colour = gl.state.colour;
    vertex.r = colour[0];
    vertex.g = colour[1];
    vertex.b = colour[2];
    vertex.a = colour[3];
    vertex.edge = 0.0f;
    return vertex;
}

void set_capability(GLenum capability, bool on) {
    switch (capability) {
        case GL_BLEND: gl.state.blend = on; break;
        case GL_DEPTH_TEST: gl.state.depth_test = on; break;
        case GL_POINT_SMOOTH: gl.state.point_smooth = on; break;
        case GL_LINE_SMOOTH: gl.state.line_smooth = on; break;
        default: break;  // texturing, lights, colour material: no effect on the image
    }
}
}  // namespace

bool gl_web_open() {
    for (Matrix& matrix : gl.state.modelview_stack) identity(&matrix);
    for (Matrix& matrix : gl.state.projection_stack) identity(&matrix);
    gl.state.modelview_depth = gl.state.projection_depth = 0;
    gl.state.matrix_mode = GL_MODELVIEW;
    gl.state.combined_stale = true;
    gl.gathered = GlGathered{};
    return webgl_draw_open();
}

bool gl_web_restore() {
    gl.gathered = GlGathered{};
    webgl_draw_close();
    if (!webgl_draw_open()) return false;
    const int32_t* viewport = gl.state.viewport;
    webgl_draw_viewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    return true;
}

void gl_web_flush() { flush(); }

void web_window_draw_nothing(bool skip) {
    flush();
    gl.state.drawing_nothing = skip;
}

void gl_web_close() {
    gl.gathered = GlGathered{};
    webgl_draw_close();
}

extern "C" {
void glEnable(GLenum capability) { set_capability(capability, true); }
void glDisable(GLenum capability) { set_capability(capability, false); }
void glBlendFunc(GLenum source, GLenum destination) {
    gl.state.blend_source = source;
    gl.state.blend_destination = destination;
}
void glDepthFunc(GLenum function) { gl.state.depth_function = function; }
void glPointSize(GLfloat size) { gl.state.point_size = size; }
void glLineWidth(GLfloat width) { gl.state.line_width = width; }
void glClearColor(GLclampf red, GLclampf green, GLclampf blue, GLclampf alpha) {
    const float values[4] = {red, green, blue, alpha};
    float* clear = gl.state.clear_colour;
    for (int i = 0; i < 4; ++i) clear[i] = values[i] < 0.0f ? 0.0f : values[i] > 1.0f ? 1.0f : values[i];
}
void glClearDepth(GLclampd depth) { gl.state.clear_depth = depth; }
void glClear(GLbitfield mask) {
    flush();
    if (gl.state.drawing_nothing) return;
    webgl_draw_clear(mask, gl.state.clear_colour, gl.state.clear_depth);
}
void glViewport(GLint x, GLint y, GLsizei width, GLsizei height) {
    flush();
    GlState& now = gl.state;
    now.viewport_width = static_cast<float>(width > 0 ? width : 1);
    now.viewport_height = static_cast<float>(height > 0 ? height : 1);
    now.viewport[0] = x;
    now.viewport[1] = y;
    now.viewport[2] = width;
    now.viewport[3] = height;
    webgl_draw_viewport(x, y, width, height);
}
void glFlush() { flush(); }
void glHint(GLenum, GLenum) {}
void glShadeModel(GLenum) {}
void glLightf(GLenum, GLenum, GLfloat) {}
void glLightfv(GLenum, GLenum, const GLfloat*) {}
void glTexGeni(GLenum, GLenum, GLint) {}
void glNormal3f(GLfloat, GLfloat, GLfloat) {}

void glMatrixMode(GLenum mode) { gl.state.matrix_mode = mode; }
void glLoadIdentity() { identity(current_matrix()); }
void glPushMatrix() {
    GlState& now = gl.state;
    int* depth = now.matrix_mode == GL_PROJECTION ? &now.projection_depth : &now.modelview_depth;
    Matrix* stack = now.matrix_mode == GL_PROJECTION ? now.projection_stack : now.modelview_stack;
    if (*depth + 1 >= STACK_DEPTH) return;  // stack overflow: GL refuses the push
    stack[*depth + 1] = stack[*depth];
    ++*depth;
}
void glPopMatrix() {
    GlState& now = gl.state;
    int* depth = now.matrix_mode == GL_PROJECTION ? &now.projection_depth : &now.modelview_depth;
    if (*depth == 0) return;  // stack underflow: GL refuses the pop
    --*depth;
    now.combined_stale = true;
}
void glMultMatrixf(const GLfloat* values) {
    Matrix matrix;
    std::memcpy(matrix.m, values, sizeof(matrix.m));
    multiply(current_matrix(), matrix);
}
void glMultMatrixd(const GLdouble* values) {
    Matrix matrix;
    for (int i = 0; i < 16; ++i) matrix.m[i] = static_cast<float>(values[i]);
    multiply(current_matrix(), matrix);
}
void glTranslatef(GLfloat x, GLfloat y, GLfloat z) {
    float* m = current_matrix()->m;
    for (int row = 0; row < 4; ++row) m[12 + row] += m[row] * x + m[4 + row] * y + m[8 + row] * z;
}
// The rotation of angle degrees about the axis (x, y, z), normalised.
void glRotatef(GLfloat angle, GLfloat x, GLfloat y, GLfloat z) {
    const float length = std::sqrt(x * x + y * y + z * z);
    if (length == 0.0f) return;
    x /= length;
    y /= length;
    z /= length;
    const float radians = angle * static_cast<float>(M_PI / 180.0);
    const float s = std::sin(radians), c = std::cos(radians), k = 1.0f - c;
    Matrix rotation;
    identity(&rotation);
    rotation.m[0] = x * x * k + c;
    rotation.m[1] = y * x * k + z * s;
    rotation.m[2] = x * z * k - y * s;
    rotation.m[4] = x * y * k - z * s;
    rotation.m[5] = y * y * k + c;
    rotation.m[6] = y * z * k + x * s;
    rotation.m[8] = x * z * k + y * s;
    rotation.m[9] = y * z * k - x * s;
    rotation.m[10] = z * z * k + c;
    multiply(current_matrix(), rotation);
}

void glColor4f(GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha) {
    uint8_t* colour = gl.state.colour;
    colour[0] = colour_byte(red);
    colour[1] = colour_byte(green);
    colour[2] = colour_byte(blue);
    colour[3] = colour_byte(alpha);
}
void glColor3f(GLfloat red, GLfloat green, GLfloat blue) { glColor4f(red, green, blue, 1.0f); }

void glBegin(GLenum mode) {
    GlGathered& g = gl.gathered;
    g.begin_mode = mode;
    g.inside_begin = true;
    g.pending_count = 0;
    g.strip_count = 0;
}

void glVertex3f(GLfloat x, GLfloat y, GLfloat z) {
    GlGathered& g = gl.gathered;
    if (!g.inside_begin || gl.state.drawing_nothing) return;
    const DrawVertex vertex = transformed(x, y, z);
    switch (g.begin_mode) {
        case GL_POINTS:
            reserve(DRAW_POINTS, 1);
            put(vertex);
            break;
        case GL_LINES:
            g.pending[g.pending_count++] = vertex;
            if (g.pending_count == 2) {
                segment(g.pending[0], g.pending[1]);
                g.pending_count = 0;
            }
            break;
        case GL_LINE_STRIP:
        case GL_LINE_LOOP:
            if (g.strip_count == 0) g.strip_first = vertex;
            else segment(g.strip_last, vertex);
            g.strip_last = vertex;
            ++g.strip_count;
            break;
        case GL_TRIANGLES:
            g.pending[g.pending_count++] = vertex;
            if (g.pending_count == 3) {
                reserve(DRAW_TRIANGLES, 3);
                for (int i = 0; i < 3; ++i) put(g.pending[i]);
                g.pending_count = 0;
            }
            break;
        case GL_QUADS:
            g.pending[g.pending_count++] = vertex;
            if (g.pending_count == 4) {
                reserve(DRAW_TRIANGLES, 6);
                const int order[6] = {0, 1, 2, 0, 2, 3};
                for (int i : order) put(g.pending[i]);
                g.pending_count = 0;
            }
            break;
        default:
            break;  // the other primitives are not drawn here
    }
}

void glEnd() {
    GlGathered& g = gl.gathered;
    if (g.inside_begin && g.begin_mode == GL_LINE_LOOP && g.strip_count > 1) segment(g.strip_last, g.strip_first);
    g.inside_begin = false;
}
}
