// xmtool check: one written song per kind of difference, a song that uses
// only what the player plays, the embedded song, and the usage errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "tests/tools/xmtool/xmtool_run.h"
#include "tools/packer/cm_encode.h"
#include "tools/song_check/song_check.h"
#include "tools/xm_writer/xm_writer.h"

namespace {

// Four channels, orders 0 1 over two 64-row patterns, one instrument; a
// third pattern that no order plays.
XmSong plain_song() {
    XmSong song;
    song.orders = {0, 1};
    for (int i = 0; i < 3; ++i) {
        song.patterns.push_back(xm_empty_pattern(64));
        // Sized for four channels by hand, because cell() below indexes with a fixed stride of 4.
        // A pattern left smaller would be written out of bounds.
        song.patterns[i].cells.resize(64 * 4);
    }
    // The fields run note, instrument, volume column, effect, parameter. This note carries no
    // effect, so the unchanged song gives check nothing to report.
    song.patterns[0].cells[0] = XmCell{49, 1, 0, 0, 0};
    XmSample sample;
    sample.frames.assign(64, 100);
    song.instruments.push_back(xm_one_sample_instrument(sample));
    return song;
}

// Pattern, row and channel all count from 0 here, while check prints channels from 1: channel 2
// here is "channel 3" in a report. The returned reference points into the song, so it is good only
// until that pattern's cells are resized or replaced.
XmCell& cell(XmSong& song, int pattern, int row, int channel) {
    return song.patterns[pattern].cells[row * 4 + channel];
}

// The lines check prints after the findings.
std::string packed(const std::vector<uint8_t>& bytes) {
    return std::to_string(cm_compress(bytes.data(), static_cast<uint32_t>(bytes.size())).size());
}

// Covers only files that fit the room. The test for oversized files spells out its own ending,
// since both the size line and the verdict differ there. The caller passes the number of finding
// lines: 1 gives "1 kind of thing plays", 2 gives "2 kinds of things play".
std::string tail(const std::vector<uint8_t>& bytes, int kinds) {
    std::string text = "size: " + std::to_string(bytes.size()) + " bytes, about " + packed(bytes) +
                       " packed, within the " + std::to_string(INTRO_SONG_BUDGET) +
                       " packed bytes that intro.exe leaves for its song\n";
    if (kinds == 0) return text + "nothing plays differently in the intro\n";
    return text + std::to_string(kinds) + (kinds == 1 ? " kind of thing plays" : " kinds of things play") +
           " differently in the intro\n";
}

TEST(XmtoolCheck, EachKindGetsOneLineWithItsCountAndFirstPlace) {
    // Cells go to order 1 (pattern 1) row 16 channel 3 and row 20 channel 1,
    // so the count is 2 and the first place the earlier of the two.
    auto two_cells = [](uint8_t volume, uint8_t effect, uint8_t parameter) {
        // Captures by copy, because the returned function runs long after this call's parameters
        // are gone.
        return [=](XmSong& song) {
            cell(song, 1, 16, 2) = XmCell{0, 0, volume, effect, parameter};
            cell(song, 1, 20, 0) = XmCell{0, 0, volume, effect, parameter};
        };
    };
    // Pattern 1 is also order 1, since plain_song plays 0 then 1. Rows print from 0 and channels
    // from 1, so the cell at row 16, index 2 is "row 16 channel 3".
    const std::string twice = ", 2 cells, first at order 1 row 16 channel 3\n";
    struct Case {
        const char* what;
        std::function<void(XmSong&)> change;
        std::string lines;
    } cases[] = {
        {"sample offset", two_cells(0, 9, 0x10), "effect 9, sample offset: ignored" + twice},
        {"portamento up", two_cells(0, 1, 0x02), "effect 1, portamento up: ignored" + twice},
        {"set volume", two_cells(0, 12, 0x20), "effect 12 (C), set volume: ignored" + twice},
        {"tone portamento", two_cells(0, 3, 0x08),
         "effect 3, tone portamento: no slide (a note restarts at the channel's old pitch)" + twice},
        {"tone portamento and slide", two_cells(0, 5, 0x08),
         "effect 5, tone portamento and volume slide: neither slides (a note restarts at the channel's old pitch)" +
             twice},
        {"retrigger", two_cells(0, 14, 0x93), "effect 14 (E9x), retrigger note: ignored" + twice},
        {"extra fine", two_cells(0, 33, 0x12), "effect 33 (X1x), extra fine portamento up: ignored" + twice},
        {"key off with a tick", two_cells(0, 20, 0x03), "effect 20 (K), key off: at once, its tick ignored" + twice},
        {"volume slide column", two_cells(0x62, 0, 0),
         "volume column 6x, volume slide down: also on the row's first tick (speed x value a row, not (speed - 1) "
         "x value)" + twice},
        {"pan slide column", two_cells(0xE1, 0, 0),
         "volume column Ex, panning slide right: also on the row's first tick (speed x value a row, not (speed - 1) "
         "x value)" + twice},
        {"tone portamento column", two_cells(0xF3, 0, 0),
         "volume column Fx, tone portamento: no slide (the note takes its pitch at once)" + twice},
        {"volume envelope",
         [](XmSong& song) {
             // A second instrument, so that the reported number shows the count from 1 (index 1
             // prints as "instrument 2") and that instrument 1, which has no envelope, is passed
             // over.
             song.instruments.push_back(song.instruments[0]);
             // The case sets both the points and bit 0 of the type, which is the XM format's
             // switch for an envelope.
             song.instruments[1].volume_point_count = 2;
             song.instruments[1].volume_type = 1;
         },
         "volume envelope: ignored, 1 instrument, first instrument 2\n"},
        {"panning envelope",
         [](XmSong& song) {
             song.instruments[0].panning_point_count = 2;
             song.instruments[0].panning_type = 1;
         },
         "panning envelope: ignored, 1 instrument, first instrument 1\n"},
        {"auto-vibrato", [](XmSong& song) { song.instruments[0].vibrato_depth = 4; },
         "auto-vibrato: ignored, 1 instrument, first instrument 1\n"},
        {"fade-out with an envelope",
         [](XmSong& song) {
             // A fade-out counts as a difference only beside a volume envelope, so this case has
             // to switch one on and therefore expects two lines. The song in the next test has a
             // fade-out alone and expects none.
             song.instruments[0].volume_point_count = 2;
             song.instruments[0].volume_type = 1;
             song.instruments[0].fadeout = 0x100;
         },
         "volume envelope: ignored, 1 instrument, first instrument 1\n"
         "fade-out: ignored (key-off silences the note at once), 1 instrument, first instrument 1\n"},
        {"short pattern",
         [](XmSong& song) {
             // Pattern 1 is in the order list and pattern 2 is not. Both are short, yet the
             // expected count is 1, which shows that unplayed patterns stay out of it.
             song.patterns[1] = xm_empty_pattern(32);
             song.patterns[2] = xm_empty_pattern(16);  // not played
         },
         "patterns not of 64 rows (the captions assume 64), 1 pattern, first pattern 1 (32 rows) at order 1\n"},
        {"Amiga table", [](XmSong& song) { song.flags = 0; },
         "frequency table: Amiga (pitches follow a formula close to the tracker's table)\n"},
        {"arpeggio in an Amiga song",
         [&](XmSong& song) {
             // Clearing the flags selects the Amiga table. Arpeggio is reported only then: the
             // next test uses 0x37 with the default flags and expects silence. The table itself is
             // a second finding, printed after the effect.
             song.flags = 0;
             two_cells(0, 0, 0x37)(song);
         },
         "effect 0, arpeggio: ignored with the Amiga frequency table" + twice +
             "frequency table: Amiga (pitches follow a formula close to the tracker's table)\n"},
        {"loud sample",
         [](XmSong& song) {
             XmSample loud;
             loud.frames.assign(8, 1);
             loud.volume = 80;
             // Added behind the existing sample, so it is index 1. Instruments print from 1 but
             // samples from 0, hence "instrument 1 sample 1".
             song.instruments[0].samples.push_back(loud);
         },
         "sample volume above 64: taken as 64, 1 sample, first instrument 1 sample 1 (volume 80)\n"},
    };
    for (const Case& c : cases) {
        // Built anew for each case, so that one change cannot leak into the next report.
        XmSong song = plain_song();
        c.change(song);
        const std::vector<uint8_t> bytes = xm_write(song);
        TempFile file(bytes);
        const ToolRun run = xmtool({"check", file.path});
        EXPECT_EQ(run.code, 1) << c.what;
        EXPECT_EQ(run.err, "") << c.what;
        // Each kind takes exactly one line, so the newlines in the expected text give the number
        // for the closing line. The fade-out case has two and ends with "2 kinds of things play".
        const int kinds = static_cast<int>(std::count(c.lines.begin(), c.lines.end(), '\n'));
        // The whole output is compared, so a finding too many fails as surely as a missing one.
        EXPECT_EQ(run.out, c.lines + tail(bytes, kinds)) << c.what;
    }
}

TEST(XmtoolCheck, ASongOfWhatThePlayerPlaysReportsNothing) {
    XmSong song = plain_song();
    // Every played effect and volume-column command, and in a pattern that no
    // order reaches, an ignored effect.
    const XmCell played[] = {{49, 1, 0x40, 0, 0x37}, {0, 0, 0x82, 2, 0x04},  {0, 0, 0x91, 4, 0x48},
                             {0, 0, 0xA2, 6, 0x02},  {0, 0, 0xB3, 10, 0x20}, {0, 0, 0xC8, 15, 0x05},
                             {0, 0, 0x60, 15, 0x90}, {0, 0, 0, 20, 0x00},    {97, 0, 0x05, 0, 0}};
    // The 9 must match the length of played. Taking row % 4 as the channel spreads the cells over
    // the four channels: row 5 lands in channel 1.
    for (int row = 0; row < 9; ++row) cell(song, 1, row, row % 4) = played[row];
    // Sample offset is reported in the previous test, where it sits in a played pattern. Here it
    // must stay silent.
    cell(song, 2, 0, 0) = XmCell{0, 0, 0, 9, 0x10};
    song.instruments[0].fadeout = 0x200;  // without a volume envelope a tracker ignores it too
    const std::vector<uint8_t> bytes = xm_write(song);
    TempFile file(bytes);
    const ToolRun run = xmtool({"check", file.path});
    EXPECT_EQ(run.code, 0) << run.out;
    EXPECT_EQ(run.out, tail(bytes, 0));
    EXPECT_EQ(run.err, "");
}

TEST(XmtoolCheck, TheEmbeddedSongReportsNothing) {
    // Without a file argument check reads the embedded song.
    const ToolRun run = xmtool({"check"});
    EXPECT_EQ(run.code, 0) << run.out;
    // Finding lines come before the size line, so output that begins with "size: " has none. The
    // byte counts are left open, which lets the song change without touching this test.
    EXPECT_EQ(run.out.rfind("size: ", 0), 0u) << run.out;
    EXPECT_NE(run.out.find(" within the "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\nnothing plays differently in the intro\n"), std::string::npos) << run.out;
}

// The room is in packed bytes: a sample of noise (which does not pack) larger
// than it does not fit, alone or after a kind that plays differently; too
// large is no kind of its own, the last line says it apart, and the exit
// status is 1 either way. A file of the same size that packs well fits.
TEST(XmtoolCheck, AFileThatPacksLargerThanTheRoomDoesNotFitIntroExe) {
    for (const bool loud : {false, true}) {
        XmSong song = plain_song();
        uint32_t seed = 1;
        for (int32_t i = 0; i < INTRO_SONG_BUDGET + 2000; ++i) {
            seed = seed * 1664525u + 1013904223u;
            song.instruments[0].samples[0].frames.push_back(static_cast<int8_t>(seed >> 24));
        }
        if (loud) song.instruments[0].samples[0].volume = 80;
        const std::vector<uint8_t> bytes = xm_write(song);
        const int32_t estimate =
            static_cast<int32_t>(cm_compress(bytes.data(), static_cast<uint32_t>(bytes.size())).size());
        ASSERT_GT(estimate, INTRO_SONG_BUDGET);
        TempFile file(bytes);
        const ToolRun run = xmtool({"check", file.path});
        EXPECT_EQ(run.code, 1);
        const std::string over = std::to_string(estimate - INTRO_SONG_BUDGET);
        EXPECT_EQ(run.out, std::string(loud ? "sample volume above 64: taken as 64, 1 sample, first instrument 1 "
                                              "sample 0 (volume 80)\n"
                                            : "") +
                               "size: " + std::to_string(bytes.size()) + " bytes, about " + std::to_string(estimate) +
                               " packed, " + over + " more than the " + std::to_string(INTRO_SONG_BUDGET) +
                               " packed bytes that intro.exe leaves for its song\n" +
                               (loud ? "1 kind of thing plays differently in the intro, and it is " + over +
                                           " packed bytes over the room\n"
                                     : "plays as written, but is " + over + " packed bytes over the room\n"));
    }

    XmSong song = plain_song();
    song.instruments[0].samples[0].frames.assign(INTRO_SONG_BUDGET + 2000, 7);
    const std::vector<uint8_t> smooth = xm_write(song);
    TempFile smooth_file(smooth);
    const ToolRun fits = xmtool({"check", smooth_file.path});
    EXPECT_EQ(fits.code, 0) << fits.out;
    EXPECT_EQ(fits.out, tail(smooth, 0));
}

TEST(XmtoolCheck, RejectedFilesAndUsageErrors) {
    // The braces matter: with empty parentheses this line would declare a function instead of an
    // object.
    TempFile empty(std::vector<uint8_t>{});
    struct Case {
        std::vector<std::string> arguments;
        int code;
        std::string err;
    } cases[] = {
        {{"check", empty.path}, 1,
         "xmtool: " + empty.path + ": rejected: not an XM file (no \"Extended Module: \" at the start) (at byte 0 of 0)\n"},
        {{"check", "/nonexistent.xm"}, 1, "xmtool: /nonexistent.xm: No such file or directory\n"},
        {{"check", "a.xm", "b.xm"}, 2, "usage: xmtool check [FILE]  (see xmtool check --help)\n"},
        {{"check", "--loud"}, 2, "usage: xmtool check [FILE]  (see xmtool check --help)\n"},
    };
    // Exit status 1 stands for a file that cannot be read or is refused, 2 for wrong arguments. In
    // both, the message goes to stderr and stdout stays empty.
    for (const Case& c : cases) {
        const ToolRun run = xmtool(c.arguments);
        EXPECT_EQ(run.code, c.code) << c.arguments.back();
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.out, "");
    }
    // Help that was asked for is a success, so it is expected with status 0 and on stdout, unlike
    // the usage errors above.
    const ToolRun help = xmtool({"check", "--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_EQ(help.out.rfind("usage: xmtool check [FILE]\n", 0), 0u) << help.out;
}

}  // namespace
