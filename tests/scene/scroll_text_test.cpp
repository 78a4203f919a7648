// The scroll text's shape: length, character range, its opening space and
// the eight long runs of spaces between its later sections.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "scene/scroller.h"

TEST(ScrollText, HasTheLengthRangeAndSpaceRunsOfTheMessage) {
    ASSERT_EQ(std::strlen(scroll_text), 1709u);
    EXPECT_EQ(scroll_text[0], ' ');
    for (int i = 0; i < 1709; ++i) {
        EXPECT_GE(scroll_text[i], 32) << "at " << i;
        EXPECT_LE(scroll_text[i], 122) << "at " << i;
    }
    // Runs of more than two spaces are the section breaks, all long.
    std::vector<int> runs;
    int first_run_at = -1;
    for (int i = 0; i < 1709;) {
        int run = 0;
        while (i + run < 1709 && scroll_text[i + run] == ' ') ++run;
        if (run > 2) {
            if (runs.empty()) first_run_at = i;
            runs.push_back(run);
        }
        i += run ? run : 1;
    }
    ASSERT_EQ(runs.size(), 8u);
    for (int run : runs) {
        EXPECT_GE(run, 47);
        EXPECT_LE(run, 77);
    }
    // The runs part the later sections: an opening section of text comes first.
    EXPECT_GT(first_run_at, 100);
    EXPECT_NE(scroll_text[1708], ' ');
}
