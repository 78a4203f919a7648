// Tempo and the start state of playback.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/sequencer/song_fixture.h"

namespace {

// Checks how tempo becomes a tick length and what sequencer_start leaves in the song and the
// global channel table. The first test calls set_bpm on a bare Song; the others start a song and
// read the result. Tick lengths are whole frames, cut down from about 110250 / BPM: 130 gives
// 848.08 and so 848.
TEST(SetBpm, TickLengthFollowsTheSinglePrecisionTickRate) {
    struct Case {
        int32_t bpm;
        int32_t frames;
    };
    // 49, 63, 98 and 126 come out one frame below 110250 / BPM.
    const Case cases[] = {{125, 882}, {130, 848}, {32, 3445}, {255, 432},
                          {49, 2249}, {63, 1749}, {98, 1124}, {126, 874}};
    for (const Case& c : cases) {
        Song song{};
        set_bpm(&song, c.bpm);
        EXPECT_EQ(song.bpm, c.bpm);
        EXPECT_EQ(song.samples_per_tick, c.frames) << "BPM " << c.bpm;
    }
}

TEST(SequencerStart, SetsThePlayStateAndBindsSilentChannels) {
    XmSong description = song_of(4, 64, 9);
    description.bpm = 130;
    // Left-overs of an earlier song must not survive the start.
    std::memset(channel_table, 0x5A, sizeof channel_table);
    // A four-channel song binds the first four channels; channel 4 keeps the 0x5A fill, which
    // reads as 0x5A5A5A5A in a 32-bit field.
    SongPtr song = start(description);
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(song->mix_volume, 64);
    EXPECT_EQ(song->speed, 9);
    EXPECT_EQ(song->bpm, 130);
    EXPECT_EQ(song->samples_per_tick, 848);
    EXPECT_EQ(song->samples_left_in_tick, 0);
    EXPECT_EQ(song->tick, 0);
    EXPECT_EQ(song->row, 0);
    EXPECT_EQ(song->order, 0);
    EXPECT_EQ(song->pattern_delay, 0);
    EXPECT_EQ(song->next_row, -1);
    EXPECT_EQ(song->next_order, -1);
    for (int n = 0; n < 4; ++n) {
        EXPECT_EQ(channel_table[n].voice, &voice_table[n]);
        EXPECT_EQ(channel_table[n].envelope_volume, 0);
        EXPECT_EQ(channel_table[n].fade, 0);
        EXPECT_EQ(channel_table[n].volume, 0);
    }
    // Channels beyond the song are not touched.
    EXPECT_EQ(channel_table[4].volume, 0x5A5A5A5A);
}

TEST(SequencerStart, KeepsTheChannelTableAndTempoInRangeForRecordsOutsideTheLoaderLimits) {
    Song song{};
    // A tempo of 0 has no finite tick length, so the start raises it to 1.
    song.default_bpm = 0;
    song.channel_count = 40;
    sequencer_start(&song);
    EXPECT_EQ(song.bpm, 1);
    EXPECT_GT(song.samples_per_tick, 0);
    EXPECT_EQ(song_channels(&song), CHANNEL_COUNT);
    // song_channels limits the count when it is called, so this change shows without another
    // start.
    song.channel_count = -3;
    EXPECT_EQ(song_channels(&song), 0);
}

}  // namespace
