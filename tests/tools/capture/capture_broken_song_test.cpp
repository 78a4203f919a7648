// A capture whose song does not load: the resources here hold a broken song
// beside the real font, in place of the table embedded at build time. The
// capture draws its frames in silence (the program says why) instead of
// polling an output engine that never started.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "platform/embedded/resource_table.h"
#include "song/song.h"
#include "song/xm_loader.h"
#include "tools/capture/capture_session.h"

namespace {
const std::vector<uint8_t>& font() {
    static const std::vector<uint8_t> bytes = [] {
        std::ifstream file(PROJECT_ROOT "/resources/font.bin", std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }();
    return bytes;
}
const uint8_t broken_song[] = "Extended Module: not really";
}  // namespace

const EmbeddedResource embedded_resources[] = {
    {"XM", 0, 105, broken_song, static_cast<int32_t>(sizeof broken_song)},
    {nullptr, 10, 110, font().data(), static_cast<int32_t>(font().size())},  // RCDATA
};
const int embedded_resource_count = 2;

namespace {
TEST(CaptureBrokenSong, FramesAreDrawnInSilence) {
    ASSERT_FALSE(font().empty());
    CaptureSession session;
    ASSERT_TRUE(capture_session_open(&session, 320, 240, 30, 1));
    EXPECT_EQ(current_song, nullptr);
    EXPECT_FALSE(session.song_playing);
    int32_t frames = 0;
    while (capture_session_step(&session)) {
        ++frames;
        for (int16_t value : session.sound) ASSERT_EQ(value, 0);
    }
    EXPECT_EQ(frames, 30);
    capture_session_close(&session);
}
}  // namespace
