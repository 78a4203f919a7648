// Frames per second of draw_frame at 320 x 240 on the offscreen renderer,
// and the time of each layer on its own (each run ends with glFinish, so the
// renderer's own threads are counted; CPU time is the whole process's).
#include <benchmark/benchmark.h>

#include "platform/virtual/gl_offscreen.h"
#include "platform/virtual/virtual.h"
#include "scene/captions.h"
#include "scene/frame.h"
#include "scene/gl.h"
#include "scene/props.h"
#include "scene/scene_clock.h"
#include "scene/scroller.h"
#include "shell/view.h"

namespace {

GlOffscreen target;
constexpr int64_t FRAME = VIRTUAL_COUNTER_FREQUENCY / 60;

// One context for every benchmark, the scene set up at 30 s of scene time
// (scroller on screen, grid visible).
bool open_scene() {
    static bool opened = false;
    if (opened) return true;
    if (!gl_offscreen_open(&target, 320, 240)) return false;
    resize_view(320, 240);
    virtual_clock_set(0);
    init_scene();
    virtual_clock_set(30 * VIRTUAL_COUNTER_FREQUENCY);
    draw_frame();
    opened = true;
    return true;
}

void BM_draw_frame(benchmark::State& state) {
    if (!open_scene()) return state.SkipWithError("no offscreen GL context");
    for (auto _ : state) {
        virtual_clock_advance(FRAME);
        draw_frame();
        glFinish();
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_draw_frame)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);

// Each layer with the matrix and state draw_frame gives it.
void swirl() { draw_swirl(); }
void captions() {
    glPointSize(1.72f);
    glLoadIdentity();
    glTranslatef(0.0f, 50.0f, -185.0f);
    glEnable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    draw_row_captions();
}
void cube() {
    glEnable(GL_TEXTURE_2D);
    draw_cube();
    glDisable(GL_TEXTURE_2D);
}
void grid() {
    glLoadIdentity();
    glTranslatef(3.0f, 0.0f, 0.0f);
    glEnable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    draw_grid();
}
void sphere() {
    glDisable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
    draw_sphere();
}
void scroller() {
    glLoadIdentity();
    glEnable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glPointSize(5.02f);
    draw_scroller();
}
void letterbox() {
    glDisable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
    draw_letterbox();
}

void BM_layer(benchmark::State& state, void (*layer)()) {
    if (!open_scene()) return state.SkipWithError("no offscreen GL context");
    for (auto _ : state) {
        layer();
        glFinish();
    }
}
BENCHMARK_CAPTURE(BM_layer, swirl, swirl)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_layer, captions, captions)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_layer, floor, draw_floor)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_layer, cube, cube)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_layer, grid, grid)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_layer, sphere, sphere)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_layer, scroller, scroller)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_layer, letterbox, letterbox)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
