// The row captions for all 256 row values, through feedback: each row draws
// exactly its words, in order, on one line.
#include <gtest/gtest.h>

#include <string>

#include "scene/captions.h"
#include "scene/frame.h"
#include "tests/scene/gl_fixture.h"

namespace {

// What each row of a pattern shows.
std::string expected_caption(int row) {
    // Rows missing from this list and from the switch below, including every row from 63 to 255,
    // expect no words at all.
    static const int rk27[] = {0, 3, 8, 11, 15, 16, 19, 24, 27, 32, 35, 39, 40, 43, 48, 51, 56, 59, 61, 62};
    for (int r : rk27) {
        if (r == row) return "rk27";
    }
    switch (row) {
        case 1: case 2: case 5: case 7: return "p0xtest";
        case 4: case 6: case 9: case 10: return "bEEr!";
        case 12: case 14: case 18: case 20: return "slEep";
        default: return "";
    }
}

// The lambda handed to feed_back captures nothing, so the loop passes the row through this
// variable and must set it before the call.
int32_t row_under_test = 0;

TEST_F(SceneGl, EveryRowDrawsExactlyItsWords) {
    for (int row = 0; row < 256; ++row) {
        SCOPED_TRACE("row " + std::to_string(row));
        set_feedback_view();
        row_under_test = row;
        const std::vector<Point2> points = fed_back_points(feed_back([] { draw_captions_for_row(row_under_test); }));
        const std::string words = expected_caption(row);
        EXPECT_EQ(points, expected_text_points(words.c_str()));
        GLfloat matrix[16];
        glGetFloatv(GL_MODELVIEW_MATRIX, matrix);
        // Element 12 is the x translation of GL's column-major matrix: each letter moves it on by
        // 10, so "rk27" ends at 40 and a row without words stays at 0.
        EXPECT_FLOAT_EQ(matrix[12], 10.0f * words.size());
    }
}

TEST(CaptionTable, TestsOverlapOnlyWhereTheSecondAndFifthMeet) {
    for (int row = 0; row < 256; ++row) {
        int hits = 0;
        for (const Caption& caption : caption_table) hits += caption_has_row(&caption, row);
        const bool paired = caption_has_row(&caption_table[1], row);
        // Entries 1 and 4 must match the same rows, which count two hits; any other row has one
        // hit if it shows words, else none.
        EXPECT_EQ(hits, paired ? 2 : (expected_caption(row).empty() ? 0 : 1)) << "row " << row;
        EXPECT_EQ(paired, caption_has_row(&caption_table[4], row)) << "row " << row;
    }
}

// The matrix is reloaded before each pass, so an offset in the second drawing could only come from
// state kept between calls.
void draw_layer_twice() {
    glLoadIdentity();
    glTranslatef(0, 50, -185);
    draw_row_captions();
    glLoadIdentity();
    glTranslatef(0, 50, -185);
    draw_row_captions();
}

TEST_F(SceneGl, WithoutASongTheLayerShowsRowZeroAtTheSameOriginEachTime) {
    set_feedback_view();
    // Row 7 would show "p0xtest", so a leftover value fails both checks below.
    shown_caption_row = 7;
    const std::vector<Point2> points = fed_back_points(feed_back(draw_layer_twice));
    EXPECT_EQ(shown_caption_row, 0);  // the row drawn, for the sync trace
    std::vector<Point2> expected;
    for (int pass = 0; pass < 2; ++pass) {
        for (Point2 p : expected_text_points("rk27")) expected.push_back({p.x, p.y + 50});
    }
    EXPECT_EQ(points, expected);
}

}  // namespace
