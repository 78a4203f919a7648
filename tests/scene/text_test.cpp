// Bitmap text: glyph unpacking, point geometry in feedback mode, and the GL
// state draw_text leaves.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "scene/text.h"
#include "tests/scene/gl_fixture.h"

namespace {

// Compares the points draw_text emits in feedback mode with a list built from the font bytes, then
// tests the steps beneath it: unpack_glyph turns 16 font bytes into cells of the global FontGlyph,
// and plot_glyph emits a vertex for each lit cell. The string under test sits in a global because
// feed_back takes a plain function pointer, which cannot carry an argument. It must be set before
// the capture.
const char* text_under_test = "";
void draw_text_under_test() { draw_text(text_under_test); }

TEST_F(SceneGl, TextPointsFollowTheFontAndTheMatrixAdvancesTenPerCharacter) {
    struct Case {
        const char* text;
        bool expect_points;
    } cases[] = {
        {"", false}, {" ", false}, {"Az", true}, {"\xC8", true},  // code 200 selects glyph 200
        {"p0x test", true}, {"\x7F\x01", false},                   // blank glyphs still advance
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("text \"") + c.text + "\"");
        set_feedback_view();
        glColor4f(0.25f, 0.5f, 0.75f, 0.125f);
        glDisable(GL_DEPTH_TEST);
        text_under_test = c.text;
        const std::vector<FedBack> primitives = feed_back(draw_text_under_test);
        const std::vector<Point2> points = fed_back_points(primitives);
        EXPECT_EQ(points, expected_text_points(c.text));
        EXPECT_EQ(!points.empty(), c.expect_points);
        EXPECT_EQ(static_cast<int>(primitives.size()), static_cast<int>(points.size()));

        const size_t n = std::strlen(c.text);
        GLfloat matrix[16];
        glGetFloatv(GL_MODELVIEW_MATRIX, matrix);
        // Blank glyphs count too: the two characters 0x7F and 0x01 draw nothing and still move the
        // matrix to 20.
        EXPECT_FLOAT_EQ(matrix[12], 10.0f * n);
        EXPECT_FLOAT_EQ(matrix[13], 0.0f);
        GLfloat color[4];
        glGetFloatv(GL_CURRENT_COLOR, color);
        // An empty string leaves the caller's colour and depth test alone; one character or more
        // ends with opaque white and the depth test on.
        const GLfloat expected_color[4] = {n ? 1.0f : 0.25f, n ? 1.0f : 0.5f, n ? 1.0f : 0.75f, n ? 1.0f : 0.125f};
        for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(color[i], expected_color[i]) << "colour component " << i;
        EXPECT_EQ(glIsEnabled(GL_DEPTH_TEST), n ? GL_TRUE : GL_FALSE);
    }
}

void draw_two_strings() {
    draw_text("ab");
    draw_text("c!");
}

TEST_F(SceneGl, ConsecutiveCallsContinueOnOneLine) {
    set_feedback_view();
    // The first string leaves the matrix at x = 20, so c starts at 30, the place of the third
    // character in the joined text.
    EXPECT_EQ(fed_back_points(feed_back(draw_two_strings)), expected_text_points("abc!"));
}

TEST(Glyph, UnpackUsesAllEightColumnsAndMovesTheStreamSixteenBytes) {
    static uint8_t font[4096];
    const uint8_t rows[16] = {0x80, 0x01, 0xFF, 0x00, 0x81, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x3C};
    std::memcpy(font + 16 * 255, rows, 16);
    // The position starts at 123 to show that the glyph is found from the start of the font: 16 x
    // 255 = 4080, and 16 bytes on is 4096.
    MemoryStream stream{4096, 123, font};
    unpack_glyph(255, &stream);
    EXPECT_EQ(stream.position, 4096);
    for (int row = 0; row < 16; ++row) {
        for (int column = 0; column < 8; ++column) {
            EXPECT_EQ(FontGlyph[row][column], (rows[row] >> (7 - column)) & 1) << row << "," << column;
        }
    }
    // Past the end of a short stream the rows read blank.
    MemoryStream short_stream{16 * 255 + 2, 0, font};
    unpack_glyph(255, &short_stream);
    EXPECT_EQ(FontGlyph[0][0], 1);
    EXPECT_EQ(FontGlyph[1][7], 1);
    // The font holds 0xFF in row 2 and the first unpack set this cell, so a 0 here means that the
    // row was cleared, not skipped.
    EXPECT_EQ(FontGlyph[2][3], 0);
}

void plot_fixture_glyph() {
    glBegin(GL_POINTS);
    plot_glyph();
    glEnd();
}

TEST_F(SceneGl, PlotEmitsLitCellsRowByRow) {
    std::memset(FontGlyph, 0, sizeof FontGlyph);
    FontGlyph[0][7] = 1;
    // Column 7 is set before column 0, yet the points must come out from left to right.
    FontGlyph[0][0] = 1;
    FontGlyph[15][3] = 1;
    set_feedback_view();
    const std::vector<Point2> expected = {{0, 0}, {7, 0}, {3, -15}};
    EXPECT_EQ(fed_back_points(feed_back(plot_fixture_glyph)), expected);
}

// Every printable ASCII code has its own glyph; the space is blank.
TEST(Font, PrintableAsciiIsLitAndTheSpaceIsBlank) {
    MemoryStream font;
    memory_stream_open(&font, RESOURCE_TYPE_RCDATA, FONT_RESOURCE_ID);
    ASSERT_EQ(font.size, FONT_BYTES);
    for (int code = 32; code <= 126; ++code) {
        int lit = 0;
        for (int row = 0; row < 16; ++row) lit += font.data[16 * code + row] != 0;
        EXPECT_EQ(lit > 0, code != ' ') << "code " << code;
    }
    // Distinct glyphs for letters that a wrong code page would merge.
    EXPECT_NE(std::memcmp(font.data + 16 * 'E', font.data + 16 * 'e', 16), 0);
    EXPECT_NE(std::memcmp(font.data + 16 * '0', font.data + 16 * 'O', 16), 0);
}

}  // namespace
