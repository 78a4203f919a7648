// The frame pacing on made-up frame times (a counter of 1,000 ticks a
// millisecond, a 60 Hz display): fast frames are held to one a refresh and
// stay so through a slow frame and after it; frames whose swap waits for the
// display are never held; a late frame is caught up on, one far behind is
// not made up for with a burst, and frames that all come late are not held
// back a further refresh each.
#include <gtest/gtest.h>

#include <vector>

#include "platform/sdl/frame_pace.h"

namespace {
constexpr int64_t MS = 1000;
constexpr int64_t REFRESH = 16667;

// Runs the loop as the intro does: wait until due (each wait overslept by
// `overslept`, as a busy machine wakes a thread late), draw and swap (each
// frame taking the time given, in ticks); returns when each frame began.
std::vector<int64_t> run(const std::vector<int64_t>& frame_ticks, int64_t overslept = 0) {
    FramePace pace{};
    std::vector<int64_t> began;
    int64_t now = 0;
    for (const int64_t ticks : frame_ticks) {
        const int64_t wait = frame_pace_wait(&pace, now);
        if (wait > 0) now += wait + overslept;
        frame_pace_begin(&pace, now);
        began.push_back(now);
        now += ticks;
        frame_pace_swapped(&pace, now, REFRESH);
    }
    return began;
}

TEST(FramePace, FastFramesAreHeldToTheRefreshThroughASlowOne) {
    std::vector<int64_t> frames(120, 3 * MS);
    frames[60] = 100 * MS;  // preempted on a busy machine
    frames[61] = 20 * MS;
    const std::vector<int64_t> began = run(frames);
    // Paced from the first frames on: a refresh apart.
    for (int i = 20; i < 60; ++i) EXPECT_EQ(began[i + 1] - began[i], REFRESH) << i;
    // After the slow frames the pacing goes on at once, from where they ended.
    for (int i = 63; i < 119; ++i) EXPECT_EQ(began[i + 1] - began[i], REFRESH) << i;
    // Not a burst of frames to make up for the 100 ms.
    EXPECT_GE(began[70] - began[62], 7 * REFRESH);
}

TEST(FramePace, AWaitingSwapIsNeverHeldBack) {
    // Frames of about a refresh, some a little shorter (the swap returning
    // early), the machine busy with a few longer ones.
    std::vector<int64_t> frames;
    for (int i = 0; i < 90; ++i) frames.push_back(i % 7 == 3 ? 9 * MS : i % 11 == 5 ? 40 * MS : REFRESH - 200);
    const std::vector<int64_t> began = run(frames);
    int64_t now = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(began[i], now) << i;
        now += frames[i];
    }
}

TEST(FramePace, AFrameLateByLessThanARefreshIsCaughtUpOn) {
    std::vector<int64_t> frames(40, 3 * MS);
    frames[30] = 25 * MS;  // ends 8 ms past the next frame's due time
    const std::vector<int64_t> began = run(frames);
    // The frame after it begins at once, and the ones after that are back on
    // the schedule of before.
    EXPECT_EQ(began[31], began[30] + 25 * MS);
    for (int i = 32; i < 40; ++i) EXPECT_EQ(began[i], began[29] + (i - 29) * REFRESH) << i;
}
TEST(FramePace, FramesWokenLateAreNotHeldBackAFurtherRefresh) {
    // Every wait oversleeps by 40 ms, so each frame after one ends more than
    // a refresh past its time: the next begins at once, not a refresh later.
    const std::vector<int64_t> frames(40, 3 * MS);
    const std::vector<int64_t> began = run(frames, 40 * MS);
    int waited = 0;
    for (int i = 20; i < 39; ++i) {
        if (began[i + 1] - began[i] == 3 * MS) continue;  // at once
        ++waited;
        EXPECT_EQ(began[i] - began[i - 1], 3 * MS) << i;  // a wait only after a frame begun at once
        EXPECT_LE(began[i + 1] - began[i], REFRESH + 40 * MS) << i;
    }
    EXPECT_GT(waited, 0);
}
}  // namespace
