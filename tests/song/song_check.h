// Checks shared by the song tests: the invariants every loaded song keeps.
// Test thread only.
#pragma once
#include <gtest/gtest.h>

#include <memory>

#include "song/song.h"
#include "song/xm_loader.h"

// A loaded song released with song_free when the test lets go of it.
struct SongDeleter {
    void operator()(Song* song) const { song_free(song); }
};
using SongPtr = std::unique_ptr<Song, SongDeleter>;

// The record rules of a loaded song: loop modes, loop bounds, data presence,
// empty slots and the zeroed slack after the last frame.
inline void expect_loaded_song_invariants(const Song* song) {
    ASSERT_NE(song, nullptr);
    EXPECT_GE(song->channel_count, 1);
    EXPECT_LE(song->channel_count, 32);
    EXPECT_LT(song->restart_position, song->song_length);
    EXPECT_GE(song->pattern_count, song->used_patterns);
    for (int32_t i = 0; i < song->pattern_count; ++i) {
        EXPECT_GT(song->patterns[i].row_count, 0) << "pattern " << i;
        EXPECT_NE(song->patterns[i].cells, nullptr) << "pattern " << i;
    }
    for (int32_t i = 0; i < song->instrument_count; ++i) {
        const Instrument& instrument = song->instruments[i];
        for (int32_t j = instrument.sample_count; j < 16; ++j) EXPECT_EQ(instrument.samples[j], &empty_sample);
        for (int32_t j = 0; j < instrument.sample_count; ++j) {
            const Sample* sample = instrument.samples[j];
            SCOPED_TRACE(testing::Message() << "instrument " << i << " sample " << j);
            ASSERT_NE(sample, nullptr);
            EXPECT_TRUE(sample->loop_mode == LOOP_NONE || sample->loop_mode == LOOP_FORWARD ||
                        sample->loop_mode == LOOP_PINGPONG);
            EXPECT_GE(sample->loop_start, 0);
            EXPECT_LE(uint64_t(sample->loop_start) + uint32_t(sample->loop_length), sample->length);
            if (sample->loop_mode == LOOP_NONE) {
                EXPECT_EQ(sample->loop_start, 0);
                EXPECT_EQ(uint32_t(sample->loop_length), sample->length);
            }
            EXPECT_EQ(sample->loop_length == 0, sample->length == 0);
            EXPECT_EQ(sample->data == nullptr, sample->length == 0);
            if (!sample->data) continue;
            EXPECT_EQ(sample->bits, 16);
            const uint32_t guard = sample->loop_mode == LOOP_NONE ? 0 : 1;
            for (uint32_t k = sample->length + guard; k < sample->length + 8; ++k)
                EXPECT_EQ(sample->data[k], 0) << "slack frame " << k;
        }
    }
}
