// The view of a drawable with its points and lines scaled to it, and the rule
// for drawables taller than 4:3. Main thread. A library of its own beside
// view.cpp, so that the shell's tests can stand in for the views and
// scene_scale_to_view and still use this.
#include <cstdint>

#include "scene/frame.h"
#include "shell/view.h"

namespace {
bool taller_than_4_by_3(int width, int height) { return static_cast<int64_t>(width) * 3 < static_cast<int64_t>(height) * 4; }
}  // namespace

int scaled_view_height(int width, int height) {
    return taller_than_4_by_3(width, height) ? static_cast<int>(static_cast<int64_t>(width) * 3 / 4) : height;
}

void set_scaled_view(int width, int height) {
    scene_scale_to_view(scaled_view_height(width, height));
    if (taller_than_4_by_3(width, height)) resize_view_keeping_width(width, height);
    else resize_view(width, height);
}
