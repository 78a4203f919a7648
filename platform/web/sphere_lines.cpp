// The wire sphere's strips, point for point as GLU emits them: the angles
// kept in single precision, the slices' sines and cosines rounded to single
// precision, the radius folded into the stacks' values in double before they
// are, the poles forced to a point and the last slice closing on the first.
// Pure; any thread.
#include "platform/web/sphere_lines.h"

#include <cmath>

namespace {
constexpr int32_t MAX_STEPS = 240;  // GLU's own limit on slices and stacks
constexpr double PI = 3.14159265358979323846;

// The sine and cosine of a single-precision angle, in double, rounded to float.
float sine(float angle) { return static_cast<float>(std::sin(static_cast<double>(angle))); }
float cosine(float angle) { return static_cast<float>(std::cos(static_cast<double>(angle))); }
}  // namespace

void sphere_lines(double radius, int32_t slices, int32_t stacks, SphereStripSink sink, void* context) {
    if (slices >= MAX_STEPS) slices = MAX_STEPS - 1;
    if (stacks >= MAX_STEPS) stacks = MAX_STEPS - 1;
    if (slices < 2 || stacks < 1 || radius < 0.0) return;
    float slice_sin[MAX_STEPS + 1], slice_cos[MAX_STEPS + 1];
    float stack_sin[MAX_STEPS + 1], stack_cos[MAX_STEPS + 1];
    for (int32_t i = 0; i < slices; ++i) {
        const float angle = static_cast<float>(2 * PI * i / slices);
        slice_sin[i] = sine(angle);
        slice_cos[i] = cosine(angle);
    }
    for (int32_t j = 0; j <= stacks; ++j) {
        const float angle = static_cast<float>(PI * j / stacks);
        stack_sin[j] = static_cast<float>(radius * std::sin(static_cast<double>(angle)));
        stack_cos[j] = static_cast<float>(radius * std::cos(static_cast<double>(angle)));
    }
    stack_sin[0] = 0.0f;
    stack_sin[stacks] = 0.0f;
    slice_sin[slices] = slice_sin[0];
    slice_cos[slices] = slice_cos[0];

    float points[(MAX_STEPS + 1) * 3];
    for (int32_t j = 1; j < stacks; ++j) {
        for (int32_t i = 0; i <= slices; ++i) {
            points[3 * i] = stack_sin[j] * slice_sin[i];
            points[3 * i + 1] = stack_sin[j] * slice_cos[i];
            points[3 * i + 2] = stack_cos[j];
        }
        sink(points, slices + 1, context);
    }
    for (int32_t i = 0; i < slices; ++i) {
        for (int32_t j = 0; j <= stacks; ++j) {
            points[3 * j] = slice_sin[i] * stack_sin[j];
            points[3 * j + 1] = slice_cos[i] * stack_sin[j];
            points[3 * j + 2] = stack_cos[j];
        }
        sink(points, stacks + 1, context);
    }
}
