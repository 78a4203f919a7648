// The view of a drawable with its points and lines scaled to it, and the rule
// for drawables taller than 4:3. Main thread. A library of its own beside
// view.cpp, so that the shell's tests can stand in for resize_view_field and
// scene_scale_to_view and still use this.
#include <cmath>
#include <cstdint>

#include "scene/frame.h"
#include "shell/view.h"

namespace {
constexpr double FIELD_DEGREES = 45.0;  // the vertical field of view of a 4:3 (or wider) drawable
constexpr double PI = 3.14159265358979323846;

bool taller_than_4_by_3(int width, int height) { return static_cast<int64_t>(width) * 3 < static_cast<int64_t>(height) * 4; }
}  // namespace

int scaled_view_height(int width, int height) {
    return taller_than_4_by_3(width, height) ? static_cast<int>(static_cast<int64_t>(width) * 3 / 4) : height;
}

// tan(fovy / 2) grows as the aspect falls below 4:3, so that
// aspect * tan(fovy / 2), the horizontal half-field, stays 4/3 * tan(22.5).
double scaled_view_field(int width, int height) {
    if (!taller_than_4_by_3(width, height) || width <= 0) return FIELD_DEGREES;
    const double half = std::tan(FIELD_DEGREES / 2.0 * PI / 180.0) * 4.0 / 3.0 * height / width;
    return 2.0 * std::atan(half) * 180.0 / PI;
}

void set_scaled_view(int width, int height) {
    scene_scale_to_view(scaled_view_height(width, height));
    resize_view_field(width, height, scaled_view_field(width, height));
}
