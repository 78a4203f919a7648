// The voice table's reset: every slot numbered, step 1.0, all else zero.
#include <gtest/gtest.h>

#include <cstring>

#include "voices/voice_table.h"

namespace {

TEST(VoiceTableReset, NumbersEverySlotWithAStepOfOneAndNothingElse) {
    std::memset(voice_table, 0xA5, sizeof voice_table);
    voice_table_reset();
    for (int i = 0; i < VOICE_COUNT; ++i) {
        Voice expected;
        std::memset(&expected, 0, sizeof expected);
        expected.index = i;
        expected.step = 1;
        EXPECT_EQ(std::memcmp(&voice_table[i], &expected, sizeof expected), 0) << "voice " << i;
        EXPECT_EQ(voice_table[i].sample, nullptr);
        EXPECT_EQ(voice_table[i].step_frac, 0u);
        EXPECT_EQ(voice_table[i].direction, 0);
    }
}

}  // namespace
