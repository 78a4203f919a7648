// The mixer's gain arithmetic: the rule by which a short loop's ramping
// passes step their stored levels, checked over its whole range.
#include <gtest/gtest.h>

#include <cmath>

#include "audio/mixer_gain.h"

namespace {

// Every level a pass can start at, every diff of a 128-frame ramp and every
// pass length the rule serves: the level the pass stores (from its running
// gain after the last frame's increment, as a ramping pass forms it) is the
// start plus 2 x diff a frame.
TEST(LevelStep, StoredLevelIsTheStartPlusTwiceTheDiffAFrameOverTheWholeRange) {
    int64_t wrong = 0;
    for (int32_t diff = -255; diff <= 255; ++diff) {
        const float increment = ramp_increment(diff, 1.0f / 128.0f);
        int32_t per_frame = 0;
        ASSERT_TRUE(level_step(increment, &per_frame)) << "diff " << diff;
        ASSERT_EQ(per_frame, 2 * diff);
        for (uint32_t level = 0; level <= LEVEL_STEP_MAX_LEVEL; ++level) {
            const double gain = level_gain(level);
            for (int32_t frames = 1; frames <= LEVEL_STEP_FRAMES; ++frames) {
                const uint32_t stored = stored_level(gain + frames * static_cast<double>(increment));
                if (stored != level + static_cast<uint32_t>(per_frame * frames) && ++wrong < 5)
                    ADD_FAILURE() << "level " << level << " diff " << diff << " frames " << frames << ": " << stored;
            }
        }
    }
    EXPECT_EQ(wrong, 0);
}

TEST(LevelStep, OtherIncrementsAreRefused) {
    int32_t per_frame = 0;
    // Odd diffs over other ramp lengths, the ends of the range and beyond,
    // and what is no number.
    for (float increment : {ramp_increment(1, 1.0f / 256.0f), ramp_increment(255, 1.0f / 64.0f),
                            ramp_increment(-77, 1.0f / 100.0f), ramp_increment(256, 1.0f / 128.0f),
                            std::nextafter(ramp_increment(3, 1.0f / 128.0f), 1.0f), INFINITY, -INFINITY, NAN})
        EXPECT_FALSE(level_step(increment, &per_frame)) << increment;
}
}  // namespace
