// The scroller layer: the scroll text crossing the lower part of the view
// from right to left at 3 characters per second, once. Main thread.
#pragma once
#include <cstdint>

constexpr int32_t SCROLL_TEXT_LENGTH = 1709;
extern const char scroll_text[SCROLL_TEXT_LENGTH + 1];

// Expects the identity matrix, blending on, depth test off, point size set.
void draw_scroller();
