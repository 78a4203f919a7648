// The tick operation over whole songs: positions across pattern ends and the
// last order, speed and tempo changes, the voices a song touches, and a long
// run of a song that uses every supported effect.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>
#include <vector>

#include "sequencer/effects.h"
#include "tests/sequencer/play_check.h"
#include "tests/sequencer/song_fixture.h"

namespace {

using Position = std::pair<int32_t, int32_t>;  // order, row

TEST(PlayTick, PositionsFollowRowsOrdersAndTheRestart) {
    struct Case {
        const char* what;
        std::vector<uint8_t> orders;
        uint16_t restart;
        std::vector<Position> rows;  // the row played on each tick 0
    };
    // Pattern 0 has 2 rows, pattern 1 has 3.
    const Case cases[] = {
        {"restart at the second order", {0, 1}, 1, {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {1, 2}, {1, 0}, {1, 1}, {1, 2}, {1, 0}}},
        {"one order loops", {1}, 0, {{0, 0}, {0, 1}, {0, 2}, {0, 0}, {0, 1}}},
        {"restart outside the song plays from order 0", {1, 0}, 7, {{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        XmSong description = song_of(2, 2, 2);
        description.patterns.push_back(xm_empty_pattern(3));
        description.orders = c.orders;
        description.restart_position = c.restart;
        SongPtr song = start(description);
        ASSERT_NE(song, nullptr);
        for (const Position& row : c.rows) {
            for (int tick = 0; tick < 2; ++tick) {
                play_tick(song.get());
                // Every tick of a row names that row; the next one only waits.
                EXPECT_EQ(Position(song->order, song->row), row) << "tick " << tick;
            }
        }
    }
}

TEST(PlayTick, SpeedEffectSetsTheTicksOfItsOwnRow) {
    struct Case {
        uint8_t parameter;
        int ticks;
    };
    const Case cases[] = {{0, 1}, {1, 1}, {2, 2}, {31, 31}};
    for (const Case& c : cases) {
        XmSong description = song_of(1, 4, 6);
        cell(description, 0, 0, 0) = XmCell{0, 0, 0, EFFECT_SPEED, c.parameter};
        SongPtr song = start(description);
        ASSERT_NE(song, nullptr);
        int ticks = 0;
        do {
            play_tick(song.get());
            ++ticks;
        } while (song->tick != 0);
        EXPECT_EQ(ticks, c.ticks) << "speed " << int(c.parameter);
        EXPECT_EQ(song->speed, c.parameter);
        play_tick(song.get());
        EXPECT_EQ(song->row, 1);  // the next call plays the next row
    }
}

TEST(PlayTick, TempoEffectTakesEffectOnItsOwnRow) {
    XmSong description = song_of(1, 4, 3);
    cell(description, 0, 1, 0) = XmCell{0, 0, 0, EFFECT_SPEED, 64};
    SongPtr song = start(description);
    ASSERT_NE(song, nullptr);
    play_row(song.get());
    EXPECT_EQ(song->samples_per_tick, 882);
    play_tick(song.get());
    EXPECT_EQ(song->bpm, 64);
    EXPECT_EQ(song->samples_per_tick, 1722);  // 44100 x (1000 / 25.6f) / 1000
    EXPECT_EQ(song->speed, 3);
}

TEST(PlayTick, FourChannelsTouchOnlyTheirVoicesAndTwins) {
    XmSong description = song_of(4, 16, 1);
    for (size_t row = 0; row < 16; ++row)
        for (size_t n = 0; n < 4; ++n) cell(description, 0, row, n) = XmCell{uint8_t(37 + row), 1, 0, 0, 0};
    SongPtr song = start(description);
    ASSERT_NE(song, nullptr);
    static Voice untouched[VOICE_COUNT];
    std::memcpy(untouched, voice_table, sizeof voice_table);
    for (int row = 0; row < 16; ++row) {
        play_tick(song.get());
        for (int n = 0; n < 4; ++n) {
            // Each note finds the voice still sounding and moves over.
            EXPECT_EQ(channel_table[n].voice, &voice_table[row % 2 == 0 ? n : n + 32]) << "row " << row;
            EXPECT_EQ(channel_table[n].voice->level, 95);
        }
    }
    for (int i = 0; i < VOICE_COUNT; ++i) {
        if (i % 32 < 4 && i < 64) continue;
        EXPECT_EQ(std::memcmp(&voice_table[i], &untouched[i], sizeof(Voice)), 0) << "voice " << i;
    }
}

// Four channels over two patterns with every supported effect and volume
// command; every row 0 brings each channel a note and an instrument, so each
// pass through the song starts from the same channel state.
XmSong every_effect_song() {
    XmSong song = song_of(4, 32, 6, tone(40, 64));
    song.patterns.push_back(xm_empty_pattern(16));
    song.patterns[1].cells.resize(16 * 4);
    song.instruments.push_back(xm_one_sample_instrument(tone(64, 200, -12, -100)));
    song.instruments[1].fadeout = 0x0400;
    song.orders = {0, 1, 0};
    song.restart_position = 1;
    const XmCell rows0[][4] = {
        {{49, 1, 0, 0, 0x37}, {61, 2, 0xC4, 4, 0x6A}, {25, 1, 0x62, 2, 0x08}, {73, 2, 0, 15, 140}},
        {{0, 0, 0, 0, 0}, {0, 0, 0xB4, 4, 0}, {0, 0, 0x9F, 2, 0}, {0, 0, 0xE8, 10, 0x0F}},
        {{50, 0, 0xF0, 6, 0x21}, {97, 0, 0, 0, 0}, {52, 2, 0, 3, 0x20}, {0, 0, 0xD8, 10, 0}},
        {{0, 0, 0x7A, 10, 0}, {55, 0, 0, 0, 0}, {0, 0, 0xA7, 6, 0}, {40, 1, 0x40, 20, 0}},
        {{0, 3, 0, 5, 0}, {56, 2, 0x8F, 15, 3}, {61, 0, 0x68, 0, 0xC1}, {0, 1, 0, 15, 32}},
    };
    for (size_t r = 0; r < 5; ++r)
        for (size_t n = 0; n < 4; ++n) cell(song, 0, r * 6, n) = rows0[r][n];
    cell(song, 0, 31, 0) = XmCell{0, 0, 0, 15, 125};
    cell(song, 1, 0, 0) = XmCell{60, 1, 0, 4, 0xF1};
    cell(song, 1, 0, 1) = XmCell{48, 2, 0, 0, 0x47};
    cell(song, 1, 0, 2) = XmCell{36, 1, 0xB2, 2, 0xFF};
    cell(song, 1, 0, 3) = XmCell{97, 2, 0, 15, 0};
    cell(song, 1, 8, 3) = XmCell{44, 2, 0x6F, 15, 6};
    return song;
}

struct Snapshot {
    Position position;
    int32_t tick, speed, samples_per_tick;
    int32_t volume[4], pan[4], period[4], delta[4], fade[4];
    int32_t level[4], left[4], right[4], frequency[4];
    bool operator==(const Snapshot&) const = default;
};

Snapshot snapshot(const Song* song) {
    Snapshot s{};
    s.position = {song->order, song->row};
    s.tick = song->tick;
    s.speed = song->speed;
    s.samples_per_tick = song->samples_per_tick;
    for (int n = 0; n < 4; ++n) {
        const Channel& c = channel_table[n];
        s.volume[n] = c.volume;
        s.pan[n] = c.pan;
        s.period[n] = c.period;
        s.delta[n] = c.period_delta;
        s.fade[n] = c.fade;
        s.level[n] = c.voice->level;
        s.left[n] = c.voice->left_target;
        s.right[n] = c.voice->right_target;
        s.frequency[n] = c.voice->frequency;
    }
    return s;
}

TEST(PlayTick, EverySupportedEffectPlaysThousandsOfTicksAndLoops) {
    SongPtr song = start(every_effect_song());
    ASSERT_NE(song, nullptr);
    std::vector<Snapshot> ticks;
    for (int i = 0; i < 6000; ++i) {
        play_tick(song.get());
        Snapshot s = snapshot(song.get());
        ASSERT_LT(s.position.first, 3);
        ASSERT_LT(s.position.second, song->patterns[song->order_table[s.position.first]].row_count);
        for (int n = 0; n < 4; ++n) {
            SCOPED_TRACE(testing::Message() << "tick " << i << " channel " << n);
            const Voice* voice = channel_table[n].voice;
            EXPECT_TRUE(voice == &voice_table[n] || voice == &voice_table[n + 32]);
            EXPECT_GE(s.volume[n], 0);
            EXPECT_LE(s.volume[n], 64);
            EXPECT_GE(s.fade[n], 0);
            EXPECT_LE(s.level[n], 127);
            EXPECT_GE(s.left[n], 0);
            EXPECT_GE(s.right[n], 0);
            EXPECT_LE(s.left[n] + s.right[n], s.level[n]);
            EXPECT_GE(channel_table[n].vibrato_position, -32);
            EXPECT_LE(channel_table[n].vibrato_position, 31);
            EXPECT_GE(channel_table[n].voice->pan, 0);
            EXPECT_LE(channel_table[n].voice->pan, 255);
        }
        ticks.push_back(s);
    }
    // Spot checks along the first pass.
    EXPECT_EQ(ticks[0].delta[0], 0);
    EXPECT_EQ(ticks[1].delta[0], 3 * 64);             // arpeggio 0x37
    EXPECT_EQ(ticks[0].left[1], 127 * (255 - 64) / 255);  // volume 64, pan 64 from 0xC4
    EXPECT_EQ(ticks[0].volume[2], 40 - 2);            // 0x62 on tick 0
    EXPECT_EQ(ticks[5].volume[2], 40 - 12);
    EXPECT_EQ(ticks[5].period[2], 7680 - 64 * 24 + 5 * 4 * 8);  // effect 2 with 8
    EXPECT_EQ(ticks[0].samples_per_tick, 787);        // effect 15 with 140 sets the BPM
    // The song loops from order 1: from the second pass on, every pass
    // through orders 1, 2 plays the same ticks.
    size_t first = 0;
    while (first < ticks.size() && ticks[first].position != Position(1, 0)) ++first;
    size_t second = first + 1;
    while (second < ticks.size() &&
           !(ticks[second].position == Position(1, 0) && ticks[second - 1].position != Position(1, 0)))
        ++second;
    ASSERT_LT(second, ticks.size());
    size_t loop = second - first;
    for (size_t i = second; i + loop < ticks.size(); ++i) ASSERT_EQ(ticks[i], ticks[i + loop]) << "tick " << i;
}

}  // namespace

// The embedded song, the loader's fuzz seeds and its regression cases: each
// that loads plays for thousands of ticks with every range kept.
TEST(PlayTick, EveryLoadableSongOfTheTreePlaysInRange) {
    std::vector<std::filesystem::path> files = {std::filesystem::path(PROJECT_ROOT) / "resources/song.xm"};
    for (const char* folder : {"tests/song/fuzz/seeds", "tests/song/regressions"}) {
        std::filesystem::path dir = std::filesystem::path(PROJECT_ROOT) / folder;
        if (!std::filesystem::is_directory(dir)) continue;
        for (const auto& entry : std::filesystem::directory_iterator(dir)) files.push_back(entry.path());
    }
    int played = 0;
    for (const std::filesystem::path& file : files) {
        std::ifstream in(file, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        SongPtr song(memory_source_load(bytes.data(), static_cast<int32_t>(bytes.size())));
        if (!song) continue;
        EXPECT_EQ(play_checked(song.get(), 5000), -1) << file;
        ++played;
    }
    EXPECT_GE(played, 1);
}
