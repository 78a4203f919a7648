// The embedded song: the committed file is what the generator writes, and
// the song the intro carries, read through the real loader, has the shape
// the player and the captions expect.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <vector>

#include "platform/resource.h"
#include "song/memory_source.h"
#include "song/xm_loader.h"
#include "tools/songgen/songgen.h"

namespace {

std::vector<uint8_t> file_bytes(const char* path) {
    std::vector<uint8_t> bytes;
    FILE* file = std::fopen(path, "rb");
    if (!file) return bytes;
    int c;
    while ((c = std::fgetc(file)) != EOF) bytes.push_back(static_cast<uint8_t>(c));
    std::fclose(file);
    return bytes;
}

TEST(SongGenerator, RegeneratesTheCommittedSongByteForByte) {
    const std::vector<uint8_t> committed = file_bytes(SONG_XM_PATH);
    ASSERT_FALSE(committed.empty()) << SONG_XM_PATH;
    const std::vector<uint8_t> generated = song_file();
    ASSERT_EQ(generated.size(), committed.size()) << "run: songgen resources/song.xm";
    size_t first_difference = 0;
    while (first_difference < generated.size() && generated[first_difference] == committed[first_difference])
        ++first_difference;
    EXPECT_EQ(first_difference, generated.size()) << "first differing byte; run: songgen resources/song.xm";
}

// The song as the intro loads it: the embedded resource through the loader.
class EmbeddedSong : public testing::Test {
protected:
    static void SetUpTestSuite() {
        data = platform_resource_find("XM", 105, &size);
        if (data) song = memory_source_load(data, size);
    }
    static void TearDownTestSuite() {
        song_free(song);
        song = nullptr;
    }
    void SetUp() override { ASSERT_NE(song, nullptr) << load_status_text(load_report.status); }

    static const PatternCell& cell(int32_t pattern, int32_t row, int32_t channel) {
        return song->patterns[pattern].cells[row * song->channel_count + channel];
    }
    // The pattern numbers the order list plays.
    static std::set<int32_t> played_patterns() {
        std::set<int32_t> patterns;
        for (int32_t i = 0; i < song->song_length; ++i) patterns.insert(song->order_table[i]);
        return patterns;
    }
    static bool sounds(const PatternCell& c) { return c.note >= 1 && c.note <= 96; }

    static const uint8_t* data;
    static int32_t size;
    static Song* song;
};

const uint8_t* EmbeddedSong::data = nullptr;
int32_t EmbeddedSong::size = 0;
Song* EmbeddedSong::song = nullptr;

TEST_F(EmbeddedSong, HasTheHeaderTheCaptionsAndThePlayerExpect) {
    EXPECT_EQ(load_report.position, size) << "the reads end at the last byte";
    EXPECT_LE(size, 28 * 1024);
    EXPECT_EQ(song->flags & SONG_FLAG_LINEAR, SONG_FLAG_LINEAR);
    EXPECT_EQ(song->channel_count, 4);
    EXPECT_EQ(song->default_speed, 9);
    EXPECT_EQ(song->default_bpm, 130);
    EXPECT_GE(song->song_length, 12);
    // The loop skips at least the intro and returns inside the song.
    EXPECT_GE(song->restart_position, 1);
    EXPECT_LT(song->restart_position, song->song_length);
    // Two minutes before the loop: 64 rows of 9 ticks of 848 frames each.
    const double seconds = song->song_length * 64.0 * 9.0 * 848.0 / 44100.0;
    EXPECT_GE(seconds, 120.0);
    EXPECT_EQ(song->pattern_count, song->used_patterns);
    for (int32_t i = 0; i < song->pattern_count; ++i) EXPECT_EQ(song->patterns[i].row_count, 64) << "pattern " << i;
}

TEST_F(EmbeddedSong, InstrumentsAreSixOrMoreEightBitSamplesWithoutEnvelopes) {
    EXPECT_GE(song->instrument_count, 6);
    for (int32_t i = 0; i < song->instrument_count; ++i) {
        SCOPED_TRACE(testing::Message() << "instrument " << i + 1);
        const Instrument& instrument = song->instruments[i];
        ASSERT_EQ(instrument.sample_count, 1);
        EXPECT_EQ(instrument.volume_point_count, 0);
        EXPECT_EQ(instrument.panning_point_count, 0);
        EXPECT_EQ(instrument.vibrato_depth, 0);
        const Sample& sample = *instrument.samples[0];
        EXPECT_GT(sample.length, 0u);
        EXPECT_EQ(load_report.file_bits[i][0], 8);
        EXPECT_TRUE(sample.loop_mode == LOOP_NONE || sample.loop_mode == LOOP_FORWARD);
        EXPECT_LE(uint64_t(sample.loop_start) + uint32_t(sample.loop_length), sample.length);
        if (sample.loop_mode == LOOP_NONE) {
            EXPECT_EQ(sample.data[sample.length - 1] >> 8, 0) << "ends in silence";
        }
    }
}

// Only what the player supports: effects 0, 2, 4, 6, A and F, volume column
// values 0x10 to 0x50, notes 1 to 96 or key-off, existing instruments.
TEST_F(EmbeddedSong, CellsUseOnlyWhatThePlayerSupports) {
    const std::set<uint8_t> effects = {0x0, 0x2, 0x4, 0x6, 0xA, 0xF};
    for (int32_t p = 0; p < song->pattern_count; ++p)
        for (int32_t row = 0; row < 64; ++row)
            for (int32_t channel = 0; channel < song->channel_count; ++channel) {
                SCOPED_TRACE(testing::Message() << "pattern " << p << " row " << row << " channel " << channel);
                const PatternCell& c = cell(p, row, channel);
                EXPECT_TRUE(effects.count(c.effect)) << int(c.effect);
                EXPECT_TRUE(c.volume == 0 || (c.volume >= 0x10 && c.volume <= 0x50)) << int(c.volume);
                EXPECT_TRUE(c.note == 0 || sounds(c) || c.note == KEY_OFF) << int(c.note);
                EXPECT_LE(c.instrument, song->instrument_count);
                if (sounds(c)) {
                    EXPECT_NE(c.instrument, 0) << "a note with its instrument";
                }
            }
}

// In every played pattern channel 0 sounds a drum on each row of the "rk27"
// beat and on no other row, and every other caption row carries a note of
// another channel.
TEST_F(EmbeddedSong, DrumsHitExactlyTheBeatRowsAndAccentsTheOtherCaptionRows) {
    const std::set<int32_t> beat = {0, 3, 8, 11, 15, 16, 19, 24, 27, 32, 35, 39, 40, 43, 48, 51, 56, 59, 61, 62};
    const int32_t accents[] = {1, 2, 5, 7, 4, 6, 9, 10, 12, 14, 18, 20};
    for (int32_t p : played_patterns()) {
        SCOPED_TRACE(testing::Message() << "pattern " << p);
        std::set<int32_t> drum_rows;
        for (int32_t row = 0; row < 64; ++row) {
            const PatternCell& c = cell(p, row, 0);
            if (c.note != 0) {
                EXPECT_TRUE(sounds(c)) << "row " << row;
                drum_rows.insert(row);
            }
        }
        EXPECT_EQ(drum_rows, beat);
        for (int32_t row : accents) {
            bool heard = false;
            for (int32_t channel = 1; channel < song->channel_count; ++channel) heard |= sounds(cell(p, row, channel));
            EXPECT_TRUE(heard) << "accent row " << row;
        }
    }
}

}  // namespace
