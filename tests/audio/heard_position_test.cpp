// The SDL device's heard position: the callback's last buffer drains at the
// device's rate from its callback's moment, the server's share comes off
// too, the position never goes back or past what was handed over, and the
// server's share is the same wherever in a buffer its latency was asked,
// and the largest of its last looks is taken.
// Ten clock ticks a frame, so that the figures come out whole.
#include <gtest/gtest.h>

#include "audio/sdl/heard_position.h"

namespace {
constexpr DeviceRates RATES = {44100, 441000};
constexpr int64_t TICKS_PER_FRAME = 10;
constexpr DeviceStamp STAMP = {40960, 4096, 1000};  // ten buffers of 1,024 frames handed over

TEST(HeardPosition, TheLastBufferDrainsFromItsCallbackAndTheServerShareComesOff) {
    const struct {
        const char* name;
        DeviceStamp stamp;
        int64_t now;
        uint32_t server_bytes;
        uint64_t previous;
        uint64_t heard;
    } cases[] = {
        {"at the callback", STAMP, 1000, 0, 0, 40960 - 4096},
        {"a clock read before the stamp", STAMP, 400, 0, 0, 40960 - 4096},
        {"half the buffer played", STAMP, 1000 + 512 * TICKS_PER_FRAME, 0, 0, 40960 - 2048},
        {"whole frames only", STAMP, 1000 + 15, 0, 0, 40960 - 4096 + 4},
        {"the buffer played", STAMP, 1000 + 1024 * TICKS_PER_FRAME, 0, 0, 40960},
        {"long after", STAMP, 1000 + 5 * RATES.ticks_per_second, 0, 0, 40960},
        {"the server's share", STAMP, 1000 + 512 * TICKS_PER_FRAME, 8192, 0, 40960 - 2048 - 8192},
        {"more held than handed over", {4096, 4096, 1000}, 1000, 8192, 0, 0},
        {"never back", STAMP, 1000, 8192, 38000, 38000},
        {"never past the hand-over", STAMP, 1000, 0, 50000, 40960},
        {"beyond 32 bits", {(uint64_t{1} << 32) + 4096, 4096, 1000}, 1000, 0, 0, uint64_t{1} << 32},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(heard_bytes(row.stamp, row.now, RATES, row.server_bytes, row.previous), row.heard);
    }
}

TEST(HeardPosition, ALookBoundsTheServerShareByItsLatencyAndThatLessWhatTheLastBufferStillCounts) {
    // 50 ms are 2,205 frames, 8,820 bytes.
    const struct {
        const char* name;
        int64_t latency_us;
        int64_t at;
        uint32_t at_least;
        uint32_t at_most;
    } cases[] = {
        {"asked at the callback", 50000, 1000, 8820 - 4096, 8820},
        {"asked once the buffer has played", 50000, 1000 + 2000 * TICKS_PER_FRAME, 8820, 8820},
        {"less than the buffer still holds", 10000, 1000, 0, 1764},
        {"none", 0, 1000, 0, 0},
        {"none found", -1, 1000, 0, 0},
        {"beyond the limit", 5000000, 1000 + 2000 * TICKS_PER_FRAME, 22050 * 4, 22050 * 4},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const ServerLook look = server_look(STAMP, row.latency_us, row.at, RATES);
        EXPECT_EQ(look.at_least, row.at_least);
        EXPECT_EQ(look.at_most, row.at_most);
    }
}

// A server that plays what it is given 30 ms (1,323 frames) after SDL's
// model counts it played reports a latency that rises and falls with the
// buffers; the share taken from it is the same 30 ms wherever it was asked,
// and the position then is what that server has played.
TEST(HeardPosition, TheServerShareDoesNotDependOnWhereInTheBufferItWasAsked) {
    constexpr int64_t extra_frames = 1323;
    for (int64_t frames_into_buffer = 0; frames_into_buffer < 1024; frames_into_buffer += 97) {
        SCOPED_TRACE(frames_into_buffer);
        const int64_t at = STAMP.at + frames_into_buffer * TICKS_PER_FRAME;
        const int64_t latency_frames = (1024 - frames_into_buffer) + extra_frames;
        const int64_t latency_us = latency_frames * 1000000 / RATES.frames_per_second + 1;  // rounded up to a microsecond
        const uint32_t share = server_look(STAMP, latency_us, at, RATES).at_least;
        EXPECT_EQ(share, extra_frames * 4);
        const uint64_t played_by_server = STAMP.handed_over - static_cast<uint64_t>(latency_frames) * 4;
        EXPECT_EQ(heard_bytes(STAMP, at, RATES, share, 0), played_by_server);
    }
}
// The largest lower bound of the last looks, kept below their smallest upper bound.
TEST(HeardPosition, TheShareIsTheLargestLowerBoundOfTheLastLooksBelowTheirSmallestUpperBound) {
    ShareLooks looks{};
    EXPECT_EQ(share_looks_add(&looks, {100, 400}), 100u);
    EXPECT_EQ(share_looks_add(&looks, {300, 600}), 300u);
    EXPECT_EQ(share_looks_add(&looks, {200, 500}), 300u);
    // A look far too high, as a new stream's first one can be, is held down by the others.
    EXPECT_EQ(share_looks_add(&looks, {20000, 21000}), 400u);
    // The 400 stays the smallest upper bound until SHARE_LOOKS later looks have passed it.
    for (int32_t i = 4; i < SHARE_LOOKS; ++i) EXPECT_EQ(share_looks_add(&looks, {50, 700}), 400u) << i;
    EXPECT_EQ(share_looks_add(&looks, {50, 700}), 500u);  // the first look gone
    EXPECT_EQ(share_looks_add(&looks, {50, 700}), 500u);  // the second
    EXPECT_EQ(share_looks_add(&looks, {50, 700}), 700u);  // the third: the high one is held by the latest
    for (int32_t i = 0; i < SHARE_LOOKS; ++i) share_looks_add(&looks, {50, 700});
    EXPECT_EQ(share_looks_add(&looks, {0, 100}), 50u);
}
}  // namespace
