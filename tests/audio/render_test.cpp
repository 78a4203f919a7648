// Offline rendering: the WAV of xmtool render holds exactly the ring blocks
// the virtual device passed over, a pass ends where the song comes back to
// its restart position, failures leave no file behind, and a sample volume
// above 64 sounds as 64. Single-threaded.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "audio/output_engine.h"
#include "audio/song_startup.h"
#include "audio/virtual/virtual_device.h"
#include "song/song.h"
#include "song/song_file.h"
#include "song/xm_loader.h"
#include "tests/audio/one_sample_song.h"
#include "tools/song_render/song_render.h"
#include "tools/wav_writer/wav_writer.h"
#include "tools/xm_writer/xm_writer.h"
#include "tools/xmtool/commands.h"

namespace {
std::vector<uint8_t> read_all(const std::string& path) {
    std::vector<uint8_t> bytes;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return bytes;
    uint8_t chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
    std::fclose(f);
    return bytes;
}

uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

struct RenderTest : ::testing::Test {
    std::string dir;
    void SetUp() override {
        char pattern[] = "/tmp/render_test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        bind_song_player();
    }
    void TearDown() override {
        std::string command = "rm -rf '" + dir + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    int xmtool(std::vector<std::string> args) {
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        FILE* sink = std::fopen("/dev/null", "w");
        const int code = xmtool_render(static_cast<int>(argv.size()), argv.data(), sink, sink);
        std::fclose(sink);
        return code;
    }
    std::vector<std::string> files() {
        std::vector<std::string> names;
        FILE* p = popen(("ls -A '" + dir + "'").c_str(), "r");
        char line[512];
        while (std::fgets(line, sizeof line, p)) names.push_back(line);
        pclose(p);
        return names;
    }
};

TEST_F(RenderTest, WavHoldsTheBlocksTheDevicePassedOver) {
    constexpr int32_t BLOCKS = 250;  // two and a half rings
    // The blocks as the device finds them, copied out of the ring just
    // before it plays each one.
    set_file_callbacks(resource_open, resource_close, resource_read, resource_seek, resource_tell);
    Song* song = song_create("XM");
    ASSERT_NE(song, nullptr);
    ASSERT_TRUE(playback_start_driven(song));
    std::vector<uint8_t> played;
    const OutputRing& ring = output_engine.ring;
    for (int32_t b = 0; b < BLOCKS; ++b) {
        const uint8_t* block = reinterpret_cast<const uint8_t*>(ring.pcm) + (b % ring.block_count) * ring.block_frames * 4;
        played.insert(played.end(), block, block + ring.block_frames * 4);
        virtual_audio_advance(static_cast<uint32_t>(ring.block_frames) * 4);
        feeder_poll();
    }
    playback_stop(song);
    song_free(song);

    const std::string out = dir + "/song.wav";
    const double seconds = BLOCKS * 884 / 44100.0;
    ASSERT_EQ(xmtool({"render", "-o", out, "--seconds", std::to_string(seconds), "-q"}), 0);
    const std::vector<uint8_t> wav = read_all(out);
    ASSERT_EQ(wav.size(), 44 + played.size());
    EXPECT_EQ(std::memcmp(wav.data(), "RIFF", 4), 0);
    EXPECT_EQ(le32(&wav[4]), wav.size() - 8);
    EXPECT_EQ(std::memcmp(wav.data() + 8, "WAVEfmt ", 8), 0);
    EXPECT_EQ(le32(&wav[24]), 44100u);
    EXPECT_EQ(le32(&wav[28]), 176400u);
    EXPECT_EQ(std::memcmp(wav.data() + 36, "data", 4), 0);
    EXPECT_EQ(le32(&wav[40]), played.size());
    EXPECT_EQ(std::memcmp(wav.data() + 44, played.data(), played.size()), 0);
    EXPECT_EQ(files().size(), 1u);  // no temporary file left beside it
}

// A song of one empty pattern of `rows` rows played `orders` times, at speed
// 1 and 125 BPM (882 frames a row), restarting at order `restart`.
std::vector<uint8_t> tiny_song(uint8_t orders, uint8_t restart, uint16_t rows) {
    XmSong song;
    song.channel_count = 1;
    song.tempo = 1;
    song.restart_position = restart;
    song.orders.assign(orders, 0);
    song.patterns.push_back(xm_empty_pattern(rows));
    return xm_write(song);
}

TEST_F(RenderTest, PassesEndWhereTheSongComesBackToItsRestartPosition) {
    struct Case {
        uint8_t orders, restart;
        int32_t loops;
        int64_t rows;  // rows played before the end
    };
    const Case cases[] = {
        {3, 0, 1, 3 * 4},      // one pass: back at order 0
        {3, 1, 1, 3 * 4},      // restart 1 is first reached after order 0
        {3, 1, 2, 5 * 4},      // and then every two orders
        {1, 0, 3, 3 * 4},
    };
    for (const Case& c : cases) {
        const std::string in = dir + "/tiny.xm";
        const std::vector<uint8_t> bytes = tiny_song(c.orders, c.restart, 4);
        FILE* f = std::fopen(in.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        const std::string out = dir + "/tiny.wav";
        ASSERT_EQ(xmtool({"render", in, "-o", out, "--loops", std::to_string(c.loops), "--force", "-q"}), 0);
        const std::vector<uint8_t> wav = read_all(out);
        ASSERT_GE(wav.size(), 44u);
        EXPECT_EQ(le32(&wav[40]), c.rows * 882 * 4) << int(c.orders) << " " << int(c.restart) << " " << c.loops;
    }
}

TEST_F(RenderTest, FailuresLeaveNothingBehind) {
    const std::string out = dir + "/out.wav";
    const std::string garbage = dir + "/garbage.xm";
    FILE* f = std::fopen(garbage.c_str(), "wb");
    std::fputs("not a module", f);
    std::fclose(f);
    EXPECT_EQ(xmtool({"render", garbage, "-o", out}), 1);
    EXPECT_EQ(xmtool({"render", dir + "/missing.xm", "-o", out}), 1);
    EXPECT_EQ(xmtool({"render", "-o", dir + "/no/such/dir/out.wav", "-q"}), 1);
    EXPECT_EQ(files().size(), 1u);  // garbage.xm only
    // An existing file is kept unless --force.
    f = std::fopen(out.c_str(), "wb");
    std::fputs("keep", f);
    std::fclose(f);
    EXPECT_EQ(xmtool({"render", "-o", out, "--seconds", "0.1", "-q"}), 1);
    EXPECT_EQ(read_all(out).size(), 4u);
    EXPECT_EQ(xmtool({"render", "-o", out, "--seconds", "0.1", "-q", "--force"}), 0);
    EXPECT_EQ(read_all(out).size(), 44u + 4410 * 4);
    EXPECT_EQ(xmtool({"render", "-o"}), 2);
    EXPECT_EQ(xmtool({"render", "-o", out, "--seconds", "-1"}), 2);
    EXPECT_EQ(xmtool({"render", "-o", out, "--loops", "1.5"}), 2);
}

bool append(const uint8_t* bytes, uint32_t count, void* context) {
    static_cast<std::vector<uint8_t>*>(context)->insert(static_cast<std::vector<uint8_t>*>(context)->end(), bytes,
                                                        bytes + count);
    return true;
}

// Two channels, notes on rows 0 and 8 of one looped sample whose volume byte
// is `volume`, at speed 3, half a second of sound.
std::vector<uint8_t> rendered_with_sample_volume(uint8_t volume) {
    XmSample sample;
    for (int i = 0; i < 64; ++i) sample.frames.push_back(static_cast<int16_t>(i < 32 ? 90 : -90));
    sample.loop = 1;
    sample.loop_length = 64;
    sample.volume = volume;
    XmSong song = one_sample_song(sample, 2, 3, 16);
    song_cell(&song, 0, 0) = XmCell{49, 1, 0, 0, 0};
    song_cell(&song, 8, 1) = XmCell{56, 1, 0, 0, 0};
    RenderRequest request{};
    request.frames = 22050;
    std::vector<uint8_t> sound;
    EXPECT_TRUE(render_song_bytes(xm_write(song), request, append, &sound));
    return sound;
}

// The loader takes a sample volume above 64 as 64, so such a song sounds
// exactly as with 64 (a larger volume would reach the voice twice as loud
// or more).
TEST_F(RenderTest, SampleVolumesAbove64PlayAs64) {
    const std::vector<uint8_t> full = rendered_with_sample_volume(64);
    ASSERT_EQ(full.size(), 22050u * 4);
    EXPECT_TRUE(rendered_with_sample_volume(32) != full);  // the volume is heard
    for (int volume : {65, 80, 128, 200, 255}) {
        EXPECT_TRUE(rendered_with_sample_volume(static_cast<uint8_t>(volume)) == full) << "sample volume " << volume;
    }
}

TEST_F(RenderTest, WavWriterDiscardRemovesTheTemporaryFile) {
    WavWriter w;
    ASSERT_TRUE(wav_begin(&w, (dir + "/x.wav").c_str(), 44100, 2));
    const int16_t frame[2] = {1, -1};
    EXPECT_TRUE(wav_append(&w, frame, sizeof frame));
    EXPECT_EQ(files().size(), 1u);
    wav_discard(&w);
    EXPECT_EQ(files().size(), 0u);
}
}  // namespace
