// The view of a drawable with its points and lines scaled to its height.
// Main thread. A library of its own beside view.cpp, so that the shell's tests
// can stand in for resize_view and scene_scale_to_view and still use this.
#include "scene/frame.h"
#include "shell/view.h"

void set_scaled_view(int width, int height) {
    scene_scale_to_view(height);
    resize_view(width, height);
}
