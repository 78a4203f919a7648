// xmtool: --help, the dispatch, and info on the embedded song, on a written
// file, on rejected files and on files that cannot be read.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tools/xm_writer/xm_writer.h"
#include "tools/xmtool/commands.h"
#include "tests/tools/xmtool/xmtool_run.h"

namespace {

XmSong described_song() {
    XmSong song;
    // The orders run against the pattern numbers, so a report that mixed up the order list with
    // the pattern list would not match "1 0".
    song.orders = {1, 0};
    song.restart_position = 1;
    song.channel_count = 6;
    song.tempo = 3;
    song.bpm = 140;
    song.flags = 0;
    song.patterns = {xm_empty_pattern(32), xm_empty_pattern(128)};
    XmSample looped;
    // With 16 bits a frame takes two bytes. The report is expected to say 100 frames, not 200, and
    // to give the loop in frames as well: from 10, 40 long, ending at 50 inside the sample.
    looped.bits = 16;
    looped.frames.assign(100, 0);
    looped.loop = 2;
    looped.loop_start = 10;
    looped.loop_length = 40;
    XmSample plain;
    plain.frames.assign(7, 0);
    XmInstrument two;
    two.samples = {looped, plain};
    // The second instrument has no samples at all, which gets a wording of its own and no sample
    // lines.
    song.instruments = {two, XmInstrument{}};
    return song;
}

TEST(XmtoolInfo, DescribesAWrittenFile) {
    const std::vector<uint8_t> bytes = xm_write(described_song());
    TempFile file(bytes);
    const ToolRun run = xmtool({"info", file.path});
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // Compared in full, so the order of the lines and the indentation are fixed too. Orders,
    // patterns and samples print from 0, instruments from 1.
    EXPECT_EQ(run.out, "file: " + file.path + " (" + std::to_string(bytes.size()) + " bytes)\n" +
                           "channels: 6\n"
                           "orders: 2 (restart at 1): 1 0\n"
                           "patterns: 2 (2 used)\n"
                           "instruments: 2\n"
                           "flags: 0x0000 (Amiga frequency table)\n"
                           "tempo: 3\n"
                           "bpm: 140\n"
                           "pattern 0: 32 rows\n"
                           "pattern 1: 128 rows\n"
                           "instrument 1: 2 samples\n"
                           "  sample 0: 100 frames, 16-bit, ping-pong loop from 10, 40 frames\n"
                           "  sample 1: 7 frames, 8-bit, no loop\n"
                           "instrument 2: no samples\n");
}

TEST(XmtoolInfo, DescribesTheEmbeddedSong) {
    const ToolRun run = xmtool({"info"});
    EXPECT_EQ(run.code, 0) << run.err;
    // The match stops before the byte count, and the checks below look only for labels, so a new
    // embedded song does not break this test.
    EXPECT_EQ(run.out.rfind("file: embedded song (resource \"XM\" 105, ", 0), 0u) << run.out;
    EXPECT_NE(run.out.find("\nchannels: "), std::string::npos);
    EXPECT_NE(run.out.find("\nbpm: "), std::string::npos);
}

TEST(XmtoolInfo, FailuresGoToStderrWithExitCode1) {
    XmSong too_wide = described_song();
    too_wide.channel_count = 33;
    TempFile rejected(xm_write(too_wide));
    std::vector<uint8_t> cut = xm_write(described_song());
    cut.resize(400);
    TempFile truncated(cut);
    TempFile empty(std::vector<uint8_t>{});
    struct Case {
        std::vector<std::string> arguments;
        int code;
        std::string err;
    } cases[] = {
        {{"info", "/nonexistent/song.xm"}, 1, "xmtool: /nonexistent/song.xm: No such file or directory\n"},
        {{"info", "/tmp"}, 1, "xmtool: /tmp: Is a directory\n"},
        {{"info", rejected.path}, 1,
         "xmtool: " + rejected.path + ": rejected: channel count is 0 or above 32 (at byte 336 of " +
             std::to_string(xm_write(too_wide).size()) + ")\n"},
        {{"info", truncated.path}, 1,
         "xmtool: " + truncated.path + ": rejected: the file ends before the data it declares (at byte 400 of 400)\n"},
        {{"info", empty.path}, 1,
         "xmtool: " + empty.path + ": rejected: not an XM file (no \"Extended Module: \" at the start) (at byte 0 of 0)\n"},
        {{"info", "a", "b"}, 2, "usage: xmtool info [FILE]\n"},
    };
    for (const Case& c : cases) {
        const ToolRun run = xmtool(c.arguments);
        EXPECT_EQ(run.code, c.code) << c.arguments.back();
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.out, "");
    }
}

TEST(XmtoolInfo, HelpListsEveryCommand) {
    const ToolRun run = xmtool({"--help"});
    EXPECT_EQ(run.code, 0);
    for (int i = 0; i < xmtool_command_count; ++i)
        EXPECT_NE(run.out.find(std::string("  ") + xmtool_commands[i].name + " "), std::string::npos)
            << xmtool_commands[i].name;
    const ToolRun bare = xmtool({});
    EXPECT_EQ(bare.code, 2);
    EXPECT_EQ(bare.err, run.out);
    const ToolRun unknown = xmtool({"render-nothing"});
    EXPECT_EQ(unknown.code, 2);
    EXPECT_EQ(unknown.err, "xmtool: unknown command 'render-nothing'\n" + run.out);
}

}  // namespace
