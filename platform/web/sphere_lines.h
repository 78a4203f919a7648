// The lines of GLU's wire sphere (draw style GLU_LINE): the latitude circles
// of the inner stacks, then the meridians from pole to pole, each one line
// strip. Pure; any thread (the page's GLU draws them, a native test compares
// them with the system's GLU).
#pragma once
#include <cstdint>

// Receives one strip: `count` points of x, y, z.
using SphereStripSink = void (*)(const float* points, int32_t count, void* context);

// Strips of a sphere of `radius` about the origin with `slices` around the
// z axis and `stacks` from +z to -z; nothing for fewer than 2 slices or 1 stack.
void sphere_lines(double radius, int32_t slices, int32_t stacks, SphereStripSink sink, void* context);
