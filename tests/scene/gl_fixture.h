// Shared helpers of the scene tests: an offscreen 320 x 240 GL context with
// the intro's projection, GL feedback capture in object units, and the point
// positions a string should give in the embedded font. Main thread.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/virtual/gl_offscreen.h"
#include "scene/gl.h"

// One fed-back primitive: its token and its vertices in window coordinates.
struct FedBack {
    GLenum token;  // GL_POINT_TOKEN, GL_LINE_TOKEN (resets folded in) or GL_POLYGON_TOKEN
    std::vector<float> xyz;
};

struct Point2 {
    int32_t x, y;
    bool operator==(const Point2& other) const { return x == other.x && y == other.y; }
};

class SceneGl : public ::testing::Test {
public:
    static constexpr float FEEDBACK_OFFSET = 1000.0f;

protected:
    static constexpr int32_t WIDTH = 320;
    static constexpr int32_t HEIGHT = 240;
    GlOffscreen target{};

    void SetUp() override;
    void TearDown() override;
    // The intro's view of a 320 x 240 client area.
    void set_perspective_view();
    // A view in which window coordinates are object (eye) units plus
    // FEEDBACK_OFFSET on x and y, so fed-back points read in object units.
    void set_feedback_view();
    // Runs draw in feedback mode and returns its primitives.
    std::vector<FedBack> feed_back(void (*draw)());
    std::vector<uint8_t> read_pixels();
};

// The points of every fed-back GL_POINT_TOKEN, in object units.
std::vector<Point2> fed_back_points(const std::vector<FedBack>& primitives);
int count_tokens(const std::vector<FedBack>& primitives, GLenum token);
// Where draw_text(text) should put its points, read from the font resource:
// glyph k at x = 10(k + 1) + column, y = -row.
std::vector<Point2> expected_text_points(const char* text);
