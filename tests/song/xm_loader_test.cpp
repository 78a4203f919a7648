// The XM loader: header, pattern, instrument and sample decoding, the
// rejected files, truncation at every length, and the song's life cycle.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <vector>

#include "platform/resource.h"
#include "platform/virtual/virtual.h"
#include "song/memory_source.h"
#include "song/song_file.h"
#include "song/xm_loader.h"
#include "tests/song/song_check.h"
#include "tests/song/xm_fixtures.h"
#include "tools/xm_writer/xm_writer.h"

namespace {

// Turns song descriptions into file bytes with the XM writer, loads them from memory and compares
// the resulting records with what the description implies. Fields such as raw data, declared
// counts and declared sizes can be set apart from the real content, which is how the malformed
// files are made. The outcome of a load is left in the global load_report, so it has to be read
// before the next load. Loaded songs belong to the caller and are mostly held in a SongPtr. The
// last tests replace the global player binding and file callbacks, so they depend on the order in
// which these are set and cleared.
Song* load(const std::vector<uint8_t>& bytes) {
    return memory_source_load(bytes.data(), static_cast<int32_t>(bytes.size()));
}

// Copies the resource into a vector, which gives the tests its exact size to compare with the
// final read position, and a buffer they can cut short.
std::vector<uint8_t> embedded_song() {
    int32_t size = 0;
    const uint8_t* data = platform_resource_find("XM", SONG_RESOURCE_ID, &size);
    return std::vector<uint8_t>(data, data + size);
}

// A song of one empty pattern and one instrument holding the sample.
Song* load_one_sample(const XmSample& sample) {
    // The caller owns the result, which is null when the file is rejected.
    XmSong file;
    file.patterns.push_back(xm_empty_pattern());
    file.instruments.push_back(xm_one_sample_instrument(sample));
    return load(xm_write(file));
}

TEST(XmLoader, EmbeddedSongLoadsAndReadsToItsLastByte) {
    // song_create reads through the callback table, so the resource callbacks must be in place
    // before it runs.
    set_file_callbacks(resource_open, resource_close, resource_read, resource_seek, resource_tell);
    SongPtr song(song_create("XM"));
    ASSERT_NE(song, nullptr) << load_status_text(load_report.status);
    expect_loaded_song_invariants(song.get());
    // Ending exactly at the file's size shows that no block was skipped or read short.
    EXPECT_EQ(load_report.position, static_cast<int32_t>(embedded_song().size()));
    EXPECT_EQ(song->global_volume, 64);
    EXPECT_EQ(song->tick_handler, song_player_binding.tick);
}

TEST(XmLoader, SmallSongLoadsEveryBlock) {
    const std::vector<uint8_t> bytes = xm_write(xm_small_song());
    SongPtr song(load(bytes));
    ASSERT_NE(song, nullptr) << load_status_text(load_report.status);
    expect_loaded_song_invariants(song.get());
    EXPECT_EQ(load_report.position, static_cast<int32_t>(bytes.size()));
    EXPECT_EQ(song->song_length, 3);
    EXPECT_EQ(song->channel_count, 4);
    EXPECT_EQ(song->used_patterns, 2);
    EXPECT_EQ(song->pattern_count, 2);
    EXPECT_EQ(song->instrument_count, 3);
    EXPECT_EQ(song->default_speed, 6);
    EXPECT_EQ(song->default_bpm, 125);
    EXPECT_EQ(song->flags, 1);
    EXPECT_EQ(song->patterns[1].row_count, 16);
    const PatternCell& first = song->patterns[0].cells[0];
    EXPECT_EQ(first.note, 49);
    EXPECT_EQ(first.instrument, 1);
    EXPECT_EQ(first.volume, 0x40);
    EXPECT_EQ(first.effect, 0x0F);
    EXPECT_EQ(first.parameter, 0x06);
    EXPECT_EQ(song->patterns[0].cells[5].note, KEY_OFF);  // row 1, channel 1
    EXPECT_EQ(song->patterns[1].cells[63].effect, 0x0A);  // last cell of a raw pattern
    // 8-bit frames are widened to 16 bits by multiplying by 256, so -128 becomes -32768, the
    // lowest value that fits.
    const int16_t eight[] = {0, 10 * 256, -20 * 256, 30 * 256, 127 * 256, -128 * 256, 5 * 256};
    const Sample* first_sample = song->instruments[0].samples[0];
    ASSERT_EQ(first_sample->length, 7u);
    for (int k = 0; k < 7; ++k) EXPECT_EQ(first_sample->data[k], eight[k]) << k;
    const Sample* looped = song->instruments[1].samples[0];
    ASSERT_EQ(looped->length, 8u);
    EXPECT_EQ(looped->data[2], 32767);
    EXPECT_EQ(looped->data[3], -32768);
    // The loop covers frames 2 to 5, so its guard lands at 2 + 4 = 6 and replaces the stored 9.
    // Frame 7 keeps its 10.
    EXPECT_EQ(looped->data[6], looped->data[2]);  // guard frame: the loop's first frame
    EXPECT_EQ(looped->data[7], 10);
    // Slots without a sample point at the shared empty_sample and not at null, so code that looks
    // a sample up by slot has a record to read.
    for (const Sample* slot : song->instruments[2].samples) EXPECT_EQ(slot, &empty_sample);
}

// One pattern of one channel and two rows whose data is the case's bytes
// followed by a marker cell, so that each case also shows what it consumed.
TEST(XmLoader, CellsDecodeFromFlagBytesAndRawNotes) {
    // A first byte with the top bit set is a flag byte: bits 0 to 4 announce note, instrument,
    // volume, effect and parameter, in that order, and absent fields become 0. So 0x94 has bits 2
    // and 4 set, and the next bytes are volume 0x30 and parameter 0x20. Without the top bit the
    // first byte is the note itself and four more bytes follow. Instrument 128 is kept while 200
    // becomes 0.
    struct Case {
        std::vector<uint8_t> bytes;
        PatternCell expected;
    } cases[] = {
        {{0x80}, {0, 0, 0, 0, 0}},
        {{0x83, 12, 3}, {12, 3, 0, 0, 0}},
        {{0x9F, 1, 2, 3, 4, 5}, {1, 2, 3, 4, 5}},
        {{0x90, 0x20}, {0, 0, 0, 0, 0x20}},
        {{0x94, 0x30, 0x20}, {0, 0, 0x30, 0, 0x20}},
        {{0xE1, 7}, {7, 0, 0, 0, 0}},  // bits 5 and 6 are ignored
        {{97, 3, 0, 0, 0}, {KEY_OFF, 3, 0, 0, 0}},
        {{10, 200, 0, 0, 0}, {10, 0, 0, 0, 0}},
        {{10, 128, 0, 0, 0}, {10, 128, 0, 0, 0}},
        {{0x81, 96}, {96, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        XmSong file;
        file.channel_count = 1;
        XmPattern pattern = xm_empty_pattern(2);
        pattern.raw_data = c.bytes;
        // The marker sets just the instrument, to 0x42. If the case before it took one byte too
        // many or too few, the second row would not decode to that value.
        pattern.raw_data.insert(pattern.raw_data.end(), {0x82, 0x42});
        file.patterns.push_back(pattern);
        SongPtr song(load(xm_write(file)));
        ASSERT_NE(song, nullptr) << int(c.bytes[0]) << ": " << load_status_text(load_report.status);
        const PatternCell& cell = song->patterns[0].cells[0];
        const PatternCell& marker = song->patterns[0].cells[1];
        // Comparing the five fields as vectors makes a failure print the whole cell on both sides.
        EXPECT_EQ(std::vector<uint8_t>({cell.note, cell.instrument, cell.volume, cell.effect, cell.parameter}),
                  std::vector<uint8_t>({c.expected.note, c.expected.instrument, c.expected.volume,
                                        c.expected.effect, c.expected.parameter}))
            << "first byte " << int(c.bytes[0]);
        EXPECT_EQ(marker.instrument, 0x42) << "first byte " << int(c.bytes[0]);
    }
}

TEST(XmLoader, PatternsTheOrdersNameButTheFileLacksPlayAsEmptyRows) {
    XmSong file;
    for (int i = 0; i < 9; ++i) file.patterns.push_back(xm_empty_pattern(32));
    // The highest pattern named within the song length is 11, so 12 patterns must exist. The file
    // holds 0 to 8, and the loader adds 9, 10 and 11 with 64 rows each.
    file.orders = {0, 11, 3, 200};
    file.song_length = 3;  // the 200 beyond the song length is not looked at
    SongPtr song(load(xm_write(file)));
    ASSERT_NE(song, nullptr) << load_status_text(load_report.status);
    EXPECT_EQ(song->used_patterns, 12);
    EXPECT_EQ(song->pattern_count, 12);
    for (int i = 9; i < 12; ++i) {
        EXPECT_EQ(song->patterns[i].row_count, 64);
        for (int k = 0; k < 64 * 4; ++k) EXPECT_EQ(song->patterns[i].cells[k].note, 0);
    }
    // The patterns the file does hold keep their own 32 rows.
    EXPECT_EQ(song->patterns[8].row_count, 32);
}

TEST(XmLoader, OddPatternsAndPositionsAreMended) {
    // A restart at or beyond the song length plays from order 0.
    struct RestartCase {
        // The song has two orders, so restart 1 is the last valid value; 2 and 0xFFFF both fall
        // back to 0.
        uint16_t restart, expected;
    } restarts[] = {{1, 1}, {2, 0}, {0xFFFF, 0}};
    for (const RestartCase& c : restarts) {
        XmSong file;
        file.orders = {0, 0};
        file.restart_position = c.restart;
        file.patterns.push_back(xm_empty_pattern());
        SongPtr song(load(xm_write(file)));
        ASSERT_NE(song, nullptr);
        EXPECT_EQ(song->restart_position, c.expected) << c.restart;
    }
    // A pattern of 0 rows plays as 64 empty rows, its data skipped; a pattern
    // whose cells end before D resumes reading at the declared end.
    XmSong file;
    file.channel_count = 2;
    file.orders = {0, 1, 2};
    XmPattern zero_rows = xm_empty_pattern(0);
    // These four bytes would decode as notes 5 and 6 if the loader read them for the 64 rows it
    // puts in place of 0.
    zero_rows.raw_data = {0x81, 5, 0x81, 6};
    XmPattern short_cells = xm_empty_pattern(1);
    // One row of two channels uses the first four bytes. The other six are a complete further
    // cell, so reading on from there, and not from the declared end, would give the next pattern
    // the wrong note.
    short_cells.raw_data = {0x81, 5, 0x81, 6, 0x9F, 1, 2, 3, 4, 5};
    XmPattern after = xm_empty_pattern(1);
    after.cells = {XmCell{9, 0, 0, 0, 0}, XmCell{}};
    file.patterns = {zero_rows, short_cells, after};
    const std::vector<uint8_t> bytes = xm_write(file);
    SongPtr song(load(bytes));
    ASSERT_NE(song, nullptr) << load_status_text(load_report.status);
    EXPECT_EQ(song->patterns[0].row_count, 64);
    EXPECT_EQ(song->patterns[0].cells[0].note, 0);
    EXPECT_EQ(song->patterns[1].cells[1].note, 6);
    // Note 9 comes from the third pattern, so both earlier patterns left the reading at the right
    // byte.
    EXPECT_EQ(song->patterns[2].cells[0].note, 9);
    EXPECT_EQ(load_report.position, static_cast<int32_t>(bytes.size()));
}

TEST(XmLoader, DeclaredSizesMoveTheReadingWhereTheyPoint) {
    XmSong file = xm_small_song();
    // Each changed size moves whatever follows it. The checks below read the first pattern after
    // the longer song header, the sample data after the longer instrument header, and the
    // instrument after that; the final position covers the shortened last one.
    file.header_size = 300;
    file.instruments[0].header_size = 290;
    file.instruments[2].header_size = 40;
    const std::vector<uint8_t> bytes = xm_write(file);
    SongPtr song(load(bytes));
    ASSERT_NE(song, nullptr) << load_status_text(load_report.status);
    EXPECT_EQ(song->patterns[0].cells[0].note, 49);
    EXPECT_EQ(song->instruments[0].samples[0]->data[1], 10 * 256);
    EXPECT_EQ(song->instruments[1].samples[0]->data[0], 1000);
    EXPECT_EQ(load_report.position, static_cast<int32_t>(bytes.size()));
}

TEST(XmLoader, SampleHeadersBecomeFramesAndLoops) {
    // Loop fields are given in bytes and expected in frames: the 16-bit case has start 20 and
    // length 40, which become 10 and 20. A loop running past the end is cut, so start 4 with
    // length 100 in 68 frames leaves 64. A loop that starts past the end, or has no length, is
    // dropped, and an unlooped sample then spans 0 to its full length. With both loop bits set,
    // ping-pong wins.
    struct Case {
        const char* what;
        uint8_t bits;
        uint32_t frames;
        int64_t type;
        int64_t loop_start_bytes, loop_length_bytes;
        uint32_t length, loop_start, loop_length;
        uint8_t mode;
    } cases[] = {
        {"16-bit forward", 16, 50, 0x11, 20, 40, 50, 10, 20, LOOP_FORWARD},
        {"both loop bits", 8, 30, 3, 5, 10, 30, 5, 10, LOOP_PINGPONG},
        {"ping-pong", 8, 30, 2, 0, 30, 30, 0, 30, LOOP_PINGPONG},
        {"loop of length 0", 8, 30, 1, 5, 0, 30, 0, 30, LOOP_NONE},
        {"no loop bits", 8, 30, 0, 5, 10, 30, 0, 30, LOOP_NONE},
        {"loop ends beyond the sample", 8, 68, 1, 4, 100, 68, 4, 64, LOOP_FORWARD},
        {"loop starts beyond the sample", 8, 68, 1, 80, 10, 68, 0, 68, LOOP_NONE},
        {"huge loop fields", 16, 10, 0x12, 0xFFFFFFFE, 0xFFFFFFFE, 10, 0, 10, LOOP_NONE},
        {"empty with loop bits", 8, 0, 1, 0, 10, 0, 0, 0, LOOP_NONE},
    };
    for (const Case& c : cases) {
        XmSample sample = xm_sample_of(std::vector<int16_t>(c.frames, 3), c.bits);
        // These three fields are written as given, so the header can hold loops that do not fit
        // the frames.
        sample.type = c.type;
        sample.loop_start_bytes = c.loop_start_bytes;
        sample.loop_length_bytes = c.loop_length_bytes;
        SongPtr song(load_one_sample(sample));
        ASSERT_NE(song, nullptr) << c.what << ": " << load_status_text(load_report.status);
        expect_loaded_song_invariants(song.get());
        const Sample* loaded = song->instruments[0].samples[0];
        EXPECT_EQ(loaded->length, c.length) << c.what;
        EXPECT_EQ(loaded->loop_start, int32_t(c.loop_start)) << c.what;
        EXPECT_EQ(loaded->loop_length, int32_t(c.loop_length)) << c.what;
        EXPECT_EQ(loaded->loop_mode, c.mode) << c.what;
        // The report keeps the bit depth the file declared, even though loaded frames are always
        // 16-bit.
        EXPECT_EQ(load_report.file_bits[0][0], c.bits) << c.what;
    }
}

TEST(XmLoader, SampleVolumesAboveSixtyFourAreTakenAsSixtyFour) {
    // Volume 255 would give voice targets up to 508, outside the 0 to 255 of the voice levels.
    const uint8_t stored[] = {0, 40, 64, 65, 200, 255};
    XmInstrument instrument;
    for (uint8_t volume : stored) {
        XmSample sample = xm_sample_of({1, 2, 3});
        sample.volume = volume;
        instrument.samples.push_back(sample);
    }
    XmSong file;
    file.patterns.push_back(xm_empty_pattern());
    file.instruments.push_back(instrument);
    SongPtr song(load(xm_write(file)));
    ASSERT_NE(song, nullptr) << load_status_text(load_report.status);
    for (int j = 0; j < 6; ++j) {
        // The loaded volume is capped, while the report keeps the stored byte: 65 plays as 64 but
        // is reported as 65.
        EXPECT_EQ(song->instruments[0].samples[j]->default_volume, stored[j] > 64 ? 64 : stored[j]) << int(stored[j]);
        EXPECT_EQ(load_report.file_volume[0][j], stored[j]);
    }
}

TEST(XmLoader, DeltasAreUndoneAndGuardFramesFollowTheLoop) {
    // Each stored byte is a difference from the frame before it. 0x10, 0x10, 0xF0 add up to 16,
    // 32, 16, which times 256 gives 4096, 8192, 4096. The sum wraps in 8 bits: 127 + 1 becomes
    // -128, hence -32768.
    struct Case {
        std::vector<uint8_t> deltas;
        std::vector<int16_t> frames;
    } deltas[] = {
        {{0x10, 0x10, 0xF0}, {4096, 8192, 4096}},
        {{0x7F, 0x01}, {32512, -32768}},
    };
    for (const Case& c : deltas) {
        XmSample sample;
        sample.raw_data = c.deltas;
        SongPtr song(load_one_sample(sample));
        ASSERT_NE(song, nullptr);
        const Sample* loaded = song->instruments[0].samples[0];
        EXPECT_EQ(std::vector<int16_t>(loaded->data, loaded->data + loaded->length), c.frames);
    }
    std::vector<int16_t> ramp(68);
    // Every frame has its own value, from -3000 to 3700, so a guard copied from the wrong frame is
    // noticed.
    for (int k = 0; k < 68; ++k) ramp[k] = static_cast<int16_t>(k * 100 - 3000);
    // The guard index is loop start plus loop length. A forward loop puts its first frame there, a
    // ping-pong loop its last: for start 4 and length 10, frame 14 receives frame 4 or frame 13.
    // Without a loop the frame after the sample stays 0.
    struct GuardCase {
        uint8_t loop;
        uint32_t loop_start, loop_length, guard;
        int16_t expected;
    } guards[] = {
        {1, 4, 64, 68, ramp[4]},
        {2, 4, 64, 68, ramp[67]},
        {1, 4, 10, 14, ramp[4]},  // a loop ending inside the sample overwrites the frame after it
        {2, 4, 10, 14, ramp[13]},
        {0, 4, 10, 68, 0},
    };
    for (const GuardCase& c : guards) {
        XmSample sample = xm_sample_of(ramp, 16);
        sample.loop = c.loop;
        sample.loop_start = c.loop_start;
        sample.loop_length = c.loop_length;
        SongPtr song(load_one_sample(sample));
        ASSERT_NE(song, nullptr);
        const Sample* loaded = song->instruments[0].samples[0];
        EXPECT_EQ(loaded->data[c.guard], c.expected) << int(c.loop) << " " << c.loop_length;
        // The frame just before the guard must keep its own value, which catches a guard written
        // one place too early.
        EXPECT_EQ(loaded->data[c.guard - 1], ramp[c.guard - 1]);
    }
}

TEST(XmLoader, OddSixteenBitByteLengthKeepsTheNextSampleInStep) {
    XmSample odd = xm_sample_of({100, 200, 300}, 16);
    // Each 16-bit delta is 100, giving 100, 200, 300. The seventh byte cannot form a frame but is
    // part of the declared length, so it has to be passed over.
    odd.raw_data = {100, 0, 100, 0, 100, 0, 0xEE};  // three frames and a stray byte
    XmSample lone = xm_sample_of({}, 16);
    lone.raw_data = {0xEE};  // one byte, no frame
    XmInstrument instrument;
    // Sample data lies back to back, so a stray byte left unread by either of the first two
    // samples would shift the third. The second instrument and the final position extend the check
    // to what comes after.
    instrument.samples = {odd, lone, xm_sample_of({5, 6})};
    XmSong file;
    file.patterns.push_back(xm_empty_pattern());
    file.instruments = {instrument, xm_one_sample_instrument(xm_sample_of({7}))};
    const std::vector<uint8_t> bytes = xm_write(file);
    SongPtr song(load(bytes));
    ASSERT_NE(song, nullptr) << load_status_text(load_report.status);
    expect_loaded_song_invariants(song.get());
    const Instrument& first = song->instruments[0];
    EXPECT_EQ(first.samples[0]->length, 3u);
    EXPECT_EQ(first.samples[0]->data[2], 300);
    EXPECT_EQ(first.samples[1]->length, 0u);
    EXPECT_EQ(first.samples[2]->data[1], 6 * 256);
    EXPECT_EQ(song->instruments[1].samples[0]->data[0], 7 * 256);
    EXPECT_EQ(load_report.position, static_cast<int32_t>(bytes.size()));
}

TEST(XmLoader, InstrumentHeaderFields) {
    XmInstrument instrument = xm_one_sample_instrument(xm_sample_of({1, 2}));
    instrument.fadeout = 0x8001;
    instrument.note_map[0] = 3;
    // Slot 15 is kept although the instrument has one sample; that slot holds the empty sample, so
    // the map needs no correction.
    instrument.note_map[95] = 15;
    instrument.volume_envelope[11] = {300, 64};
    instrument.panning_envelope[0] = {1, 32};
    instrument.volume_point_count = 1;
    instrument.volume_type = 5;
    instrument.panning_point_count = 2;
    instrument.panning_type = 3;
    instrument.vibrato_rate = 9;
    XmSong file;
    file.patterns.push_back(xm_empty_pattern());
    file.instruments = {instrument};
    SongPtr song(load(xm_write(file)));
    ASSERT_NE(song, nullptr);
    const Instrument& loaded = song->instruments[0];
    // The stored fadeout is doubled within 16 bits: 0x8001 becomes 0x10002, and the top bit is
    // lost.
    EXPECT_EQ(loaded.fadeout, 0x0002);
    EXPECT_EQ(loaded.note_map[0], 3);
    EXPECT_EQ(loaded.note_map[95], 15);
    EXPECT_EQ(loaded.volume_envelope[11].x, 300);
    // Index 11 is the last point taken from the file; the loaded array goes further and its next
    // point must be 0.
    EXPECT_EQ(loaded.volume_envelope[12].x, 0);
    EXPECT_EQ(loaded.panning_envelope[0].y, 32);
    EXPECT_EQ(loaded.volume_type, 0);  // fewer than 2 points
    // Two points are enough for the panning envelope to keep its type, unlike the volume envelope
    // with its single point.
    EXPECT_EQ(loaded.panning_type, 3);
    EXPECT_EQ(loaded.vibrato_rate, 9);
}

// Every case starts from the small song; a null change is the song itself.
TEST(XmLoader, BadFilesAreRejectedWithTheirReason) {
    // Limits are tested from both sides where possible: 32 and 33 channels, 256 and 257 orders,
    // 256 and 257 rows, 16 and 17 samples. Values such as 0xFFFF and 0x8000 are negative when read
    // as signed 16-bit numbers and must be refused as well, not pass a check of the upper limit
    // alone.
    struct Case {
        const char* what;
        std::function<void(XmSong&)> change;
        LoadStatus expected;
    } cases[] = {
        {"as written", [](XmSong&) {}, LOAD_OK},
        {"32 channels", [](XmSong& s) { s.channel_count = 32; }, LOAD_OK},
        {"0 channels", [](XmSong& s) { s.channel_count = 0; }, LOAD_BAD_CHANNEL_COUNT},
        {"33 channels", [](XmSong& s) { s.channel_count = 33; }, LOAD_BAD_CHANNEL_COUNT},
        {"negative channels", [](XmSong& s) { s.channel_count = 0xFFFF; }, LOAD_BAD_CHANNEL_COUNT},
        {"256 orders", [](XmSong& s) { s.orders.assign(256, 1); }, LOAD_OK},
        {"0 orders", [](XmSong& s) { s.song_length = 0; }, LOAD_BAD_SONG_LENGTH},
        {"257 orders", [](XmSong& s) { s.song_length = 257; }, LOAD_BAD_SONG_LENGTH},
        {"negative orders", [](XmSong& s) { s.song_length = 0x8000; }, LOAD_BAD_SONG_LENGTH},
        {"257 patterns", [](XmSong& s) { s.pattern_count = 257; }, LOAD_TOO_MANY_PATTERNS},
        {"129 instruments", [](XmSong& s) { s.instrument_count = 129; }, LOAD_TOO_MANY_INSTRUMENTS},
        {"negative instruments", [](XmSong& s) { s.instrument_count = 0xFFFF; }, LOAD_TOO_MANY_INSTRUMENTS},
        {"BPM 0", [](XmSong& s) { s.bpm = 0; }, LOAD_BAD_BPM},
        {"negative BPM", [](XmSong& s) { s.bpm = 0x8000; }, LOAD_BAD_BPM},
        {"256 rows", [](XmSong& s) { s.patterns[1] = xm_empty_pattern(256); }, LOAD_OK},
        {"257 rows", [](XmSong& s) { s.patterns[1] = xm_empty_pattern(257); }, LOAD_TOO_MANY_ROWS},
        {"cells past D", [](XmSong& s) { s.patterns[0].data_size = 100; }, LOAD_PATTERN_OVERRUN},
        {"field past D",
         [](XmSong& s) {
             s.patterns[1] = xm_empty_pattern(1);
             // The row has four channels. Three empty cells take a byte each, then 0x83 promises a
             // note and an instrument, but the pattern's data ends after the note.
             s.patterns[1].raw_data = {0x80, 0x80, 0x80, 0x83, 1};
         },
         LOAD_PATTERN_OVERRUN},
        {"raw cell past D",
         [](XmSong& s) {
             s.patterns[1] = xm_empty_pattern(1);
             // The fourth cell is unpacked and needs five bytes, of which the pattern holds four.
             s.patterns[1].raw_data = {0x80, 0x80, 0x80, 40, 1, 2, 3};
         },
         LOAD_PATTERN_OVERRUN},
        {"16 samples", [](XmSong& s) { s.instruments[1].samples.resize(16); }, LOAD_OK},
        {"17 samples", [](XmSong& s) { s.instruments[1].samples.resize(17); }, LOAD_TOO_MANY_SAMPLES},
        {"17 samples at the fourth instrument",
         [](XmSong& s) {
             // Inserting a copy moves the instrument without samples from index 2 to index 3,
             // where it gets the 17. The rejection thus comes after three instruments have been
             // loaded, and their memory has to be released.
             s.instruments.insert(s.instruments.begin() + 2, s.instruments[0]);
             s.instruments[3].samples.resize(17, s.instruments[0].samples[0]);
         },
         LOAD_TOO_MANY_SAMPLES},
        {"sample of 2^31 frames",
         [](XmSong& s) {
             // The file does not hold this much data either, so the expected status also shows
             // that the size limit is checked before the data is looked for.
             s.instruments[0].samples[0].length_bytes = 0x80000000;
         },
         LOAD_SAMPLE_TOO_LARGE},
        {"sample longer than the file",
         [](XmSong& s) { s.instruments[0].samples[0].length_bytes = 100000; }, LOAD_TRUNCATED},
        {"header size past the end", [](XmSong& s) { s.header_size = 0x7FFFFFFF; }, LOAD_TRUNCATED},
        {"huge header size", [](XmSong& s) { s.header_size = 0xFFFFFFFF; }, LOAD_TRUNCATED},
        {"instrument size past the end", [](XmSong& s) { s.instruments[2].header_size = 0xFFFFFFF0; },
         LOAD_TRUNCATED},
        {"instrument declared but absent", [](XmSong& s) { s.instrument_count = 4; }, LOAD_TRUNCATED},
        {"other names", [](XmSong& s) { s.name = "x"; s.tracker = "y"; }, LOAD_OK},
    };
    for (const Case& c : cases) {
        // A fresh song for each case keeps one change from leaking into the next.
        XmSong file = xm_small_song();
        c.change(file);
        SongPtr song(load(xm_write(file)));
        EXPECT_EQ(load_report.status, c.expected)
            << c.what << ": got \"" << load_status_text(load_report.status) << "\"";
        // The status and the pointer must agree: a song is returned exactly when the load is
        // reported as good.
        EXPECT_EQ(song != nullptr, c.expected == LOAD_OK) << c.what;
        if (song) expect_loaded_song_invariants(song.get());
    }
    std::vector<uint8_t> bytes = xm_write(xm_small_song());
    // Index 16 is the last of the 17 identification bytes, so this shows that the comparison
    // covers the whole text.
    bytes[16] = '_';  // "Extended Module_"
    EXPECT_EQ(load(bytes), nullptr);
    EXPECT_EQ(load_report.status, LOAD_NOT_XM);
}

// Every cut of a valid file is rejected cleanly: shorter than the
// identification, or ending before the data it declares.
TEST(XmLoader, EveryTruncationIsRejected) {
    const std::vector<uint8_t> files[] = {embedded_song(), xm_write(xm_small_song())};
    for (const std::vector<uint8_t>& whole : files) {
        for (size_t length = 0; length < whole.size(); ++length) {
            // The copy is exactly as long as the cut, so a memory checker can notice a read past
            // its end, which a shortened length over the full buffer would hide.
            const std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
            Song* song = load(cut);
            EXPECT_EQ(song, nullptr) << "cut at " << length;
            // Freeing null does nothing but return false; the call matters when a cut is wrongly
            // accepted, so that the failed check does not also leak.
            song_free(song);
            EXPECT_EQ(load_report.status, length < 17 ? LOAD_NOT_XM : LOAD_TRUNCATED) << "cut at " << length;
        }
        // The uncut file must load, or the rejections above would prove nothing about the cuts.
        SongPtr song(load(whole));
        EXPECT_NE(song, nullptr);
    }
}

// The fuzz seeds and the inputs the fuzzer once failed on: each loads with
// the record rules kept, or is rejected with a reason.
TEST(XmLoader, SeedAndRegressionFilesLoadOrAreRejected) {
    int files = 0;
    for (const char* folder : {"fuzz/seeds", "regressions"}) {
        const std::filesystem::path path = std::filesystem::path(SONG_TEST_DIR) / folder;
        // Either folder may be absent, but the count at the end fails the test if no file was
        // found at all, for instance when the base path is wrong.
        if (!std::filesystem::is_directory(path)) continue;
        for (const auto& entry : std::filesystem::directory_iterator(path)) {
            std::ifstream file(entry.path(), std::ios::binary);
            const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
            SCOPED_TRACE(entry.path().string());
            SongPtr song(load(bytes));
            // These files have no fixed expected result, so the test asks for consistency: a song
            // with a good status, or null with another one.
            EXPECT_EQ(song != nullptr, load_report.status == LOAD_OK);
            if (song) expect_loaded_song_invariants(song.get());
            ++files;
        }
    }
    EXPECT_GT(files, 0);
}

int busy_answers;
int stop_calls;
// Says busy while the count is above 0 and lowers it on each call. Starting from 3 it answers true
// three times, then false, leaving -1. That negative count is how fake_stop knows the caller
// waited for the false answer.
bool fake_busy() { return busy_answers-- > 0; }
bool fake_stop(Song*) {
    EXPECT_LT(busy_answers, 0) << "stopped while busy";
    ++stop_calls;
    return true;
}
void fake_tick(Song*) {}

TEST(SongLifecycle, FreeWaitsForTheFeederThenStopsPlayback) {
    EXPECT_FALSE(song_free(nullptr));
    // The binding is set before the load because the song takes its tick handler from it at that
    // time.
    song_player_binding = SongPlayerBinding{fake_tick, fake_stop, fake_busy};
    const std::vector<uint8_t> bytes = xm_write(xm_small_song());
    Song* song = load(bytes);
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(song->tick_handler, fake_tick);
    // Set after the load, so that the answers are left for song_free to use up.
    busy_answers = 3;
    stop_calls = 0;
    EXPECT_TRUE(song_free(song));
    EXPECT_EQ(stop_calls, 1);
    // The binding is global; the fakes would otherwise stay in place for later tests.
    song_player_binding = SongPlayerBinding{};
}

TEST(SongLifecycle, LoadSongShowsTheBoxOnlyWhenTheSongIsMissing) {
    // The two outcomes depend on the callback table alone: with it filled the embedded song loads,
    // and with it empty nothing can be opened.
    struct Case {
        bool registered;
        bool loads;
    } cases[] = {{true, true}, {false, false}};
    for (const Case& c : cases) {
        if (c.registered)
            set_file_callbacks(resource_open, resource_close, resource_read, resource_seek, resource_tell);
        else
            set_file_callbacks(nullptr, nullptr, nullptr, nullptr, nullptr);
        // Clears the record so that the count below covers this call of load_song and not an
        // earlier case.
        virtual_boxes_reset();
        load_song();
        const VirtualBoxRecord* boxes = nullptr;
        const int shown = virtual_boxes_shown(&boxes);
        EXPECT_EQ(current_song != nullptr, c.loads);
        ASSERT_EQ(shown, c.loads ? 0 : 1);
        if (!c.loads) {
            EXPECT_STREQ(boxes[0].text, "Se jodio la cancion.");
            EXPECT_STREQ(boxes[0].caption, "Sonabrix");
            EXPECT_EQ(boxes[0].style, 0x1010u);
            EXPECT_EQ(load_report.status, LOAD_NO_FILE);
        }
        // In the failing case the pointer is null and the call has no effect. Clearing
        // current_song afterwards keeps the global from pointing at a freed song.
        song_free(current_song);
        current_song = nullptr;
    }
    // A resource type with no id 105 opens as an empty stream: not an XM file.
    set_file_callbacks(resource_open, resource_close, resource_read, resource_seek, resource_tell);
    EXPECT_EQ(song_create("NOSUCHTYPE"), nullptr);
    // The stream opens but has no bytes for the identification, so the status differs from the
    // LOAD_NO_FILE given when nothing could be opened.
    EXPECT_EQ(load_report.status, LOAD_NOT_XM);
}

}  // namespace
