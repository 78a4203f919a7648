// The fault finder of the sound check on made-up sound: a reference of noise
// and captures with one fault each, where it is and what it holds.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/e2e/sound_fault.h"

namespace {
constexpr int32_t FRAMES = 5 * 44100;

std::vector<int16_t> noise(int32_t frames) {
    std::vector<int16_t> samples(2 * static_cast<size_t>(frames));
    uint32_t state = 1;
    for (int16_t& sample : samples) {
        state = state * 1103515245u + 12345u;
        sample = static_cast<int16_t>(state >> 16);
    }
    return samples;
}

using Samples = std::vector<int16_t>;
SoundView view(const Samples& samples) { return SoundView{samples.data(), static_cast<int32_t>(samples.size() / 2)}; }

// Frame-indexed helpers on interleaved samples.
Samples::iterator at(Samples& samples, int32_t frame) { return samples.begin() + 2 * frame; }
Samples::const_iterator at(const Samples& samples, int32_t frame) { return samples.begin() + 2 * frame; }

struct Case {
    const char* name;
    Samples capture;
    int32_t offset;
    SoundFaultKind kind;
    int32_t frame;
    int32_t block;
    int32_t length;
    bool identical_after;
};

TEST(SoundFault, FindsTheFirstDifferingBlockAndWhatItHolds) {
    const Samples reference = noise(FRAMES);
    std::vector<Case> cases;

    cases.push_back({"identical", reference, 0, FAULT_NONE, 0, 0, 0, false});

    // Block 150 played again as it was one ring earlier.
    Samples stale = reference;
    const int32_t stale_begin = 150 * FAULT_BLOCK_FRAMES;
    const int32_t ring_earlier = stale_begin - FAULT_RING_FRAMES;
    std::copy(at(reference, ring_earlier), at(reference, ring_earlier + FAULT_BLOCK_FRAMES), at(stale, stale_begin));
    cases.push_back({"stale block", stale, 0, FAULT_STALE, stale_begin, 150, 0, false});

    // The same behind 500 frames of silence: the offset carries it.
    Samples late(2 * 500, 0);
    late.insert(late.end(), stale.begin(), stale.end());
    cases.push_back({"stale block, late start", late, 500, FAULT_STALE, stale_begin, 150, 0, false});

    // 1024 frames of silence pushed in at frame 100,000 (inside block 113).
    Samples gap = reference;
    gap.insert(at(gap, 100000), 2 * 1024, int16_t{0});
    cases.push_back({"silent gap", gap, 0, FAULT_GAP, 100000, 113, 1024, true});

    // 700 frames of the song left out at the same place.
    Samples skip = reference;
    skip.erase(at(skip, 100000), at(skip, 100700));
    cases.push_back({"skip", skip, 0, FAULT_SKIP, 100000, 113, 700, true});

    // Block 40 at half the level, from its 10th frame on.
    Samples quieter = reference;
    for (auto it = at(quieter, 40 * FAULT_BLOCK_FRAMES + 10); it != at(quieter, 41 * FAULT_BLOCK_FRAMES); ++it) *it /= 2;
    cases.push_back({"other sound", quieter, 0, FAULT_OTHER, 40 * FAULT_BLOCK_FRAMES + 10, 40, 0, false});

    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const SoundFault fault = sound_fault_of(view(row.capture), view(reference), row.offset);
        EXPECT_EQ(fault.kind, row.kind);
        if (row.kind == FAULT_NONE) continue;
        EXPECT_EQ(fault.frame, row.frame);
        EXPECT_EQ(fault.block, row.block);
        EXPECT_EQ(fault.block_begin, row.block * FAULT_BLOCK_FRAMES);
        EXPECT_EQ(fault.length, row.length);
        EXPECT_EQ(fault.identical_after, row.identical_after);
        if (row.kind == FAULT_STALE) {
            EXPECT_EQ(fault.stale_frames, FAULT_BLOCK_FRAMES);
            EXPECT_EQ(fault.compared, FAULT_BLOCK_FRAMES);
        }
        if (row.kind == FAULT_GAP) {
            EXPECT_EQ(fault.zero_frames, row.length);
        }
        if (row.kind == FAULT_OTHER) {
            EXPECT_GT(fault.largest, 0);
        }
    }
}

TEST(SoundFault, AGapOfOtherSoundIsNotIdenticalAfterWhenTheSongChangesAgain) {
    const Samples reference = noise(FRAMES);
    Samples capture = reference;
    // 300 frames of noise from elsewhere pushed in, and later one changed sample.
    capture.insert(at(capture, 60000), at(reference, 0), at(reference, 300));
    capture[2 * 150000] ^= 1;
    const SoundFault fault = sound_fault_of(view(capture), view(reference), 0);
    EXPECT_EQ(fault.kind, FAULT_GAP);
    EXPECT_EQ(fault.length, 300);
    EXPECT_LT(fault.zero_frames, 300);
    EXPECT_FALSE(fault.identical_after);
}
}  // namespace
