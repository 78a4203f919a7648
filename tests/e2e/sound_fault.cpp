// What the first differing block of a played sound holds. Pure,
// single-threaded.
#include "tests/e2e/sound_fault.h"

#include <cstdlib>
#include <cstring>

namespace {
constexpr int32_t KEY_FRAMES = 4096;       // frames matched to find where the song goes on
constexpr int32_t MIN_KEY_FRAMES = 256;    // fewer left to match: no gap or skip is looked for
constexpr int32_t SEARCH_FRAMES = 441000;  // how far on the song is looked for: 10 s

bool same_frame(const int16_t* a, const int16_t* b) { return a[0] == b[0] && a[1] == b[1]; }

const int16_t* frame_at(SoundView sound, int32_t frame) { return sound.samples + 2 * static_cast<int64_t>(frame); }

// The first frame from `frame` on where capture (shifted by offset) and
// reference differ, or -1 when none does before either ends.
int32_t first_difference(SoundView capture, SoundView reference, int32_t offset, int32_t frame) {
    for (; frame < reference.frames && frame + offset < capture.frames; ++frame) {
        if (!same_frame(frame_at(capture, frame + offset), frame_at(reference, frame))) return frame;
    }
    return -1;
}
}  // namespace

int32_t sound_find(SoundView haystack, int32_t from, int32_t to, const int16_t* needle, int32_t frames) {
    if (from < 0) from = 0;
    if (to > haystack.frames - frames) to = haystack.frames - frames;
    for (int32_t at = from; at <= to; ++at) {
        const int16_t* here = frame_at(haystack, at);
        if (same_frame(here, needle) && std::memcmp(here, needle, static_cast<size_t>(frames) * 4) == 0) return at;
    }
    return -1;
}

SoundFault sound_fault_of(SoundView capture, SoundView reference, int32_t offset) {
    SoundFault fault{};
    const int32_t begin = offset < 0 ? -offset : 0;
    const int32_t frame = first_difference(capture, reference, offset, begin);
    if (frame < 0) return fault;
    fault.frame = frame;
    fault.block = frame / FAULT_BLOCK_FRAMES;
    fault.block_begin = fault.block * FAULT_BLOCK_FRAMES;
    int32_t block_end = fault.block_begin + FAULT_BLOCK_FRAMES;
    if (block_end > reference.frames) block_end = reference.frames;
    if (block_end > capture.frames - offset) block_end = capture.frames - offset;
    fault.compared = block_end - frame;

    // Stale: the differing frames are what the same place of the ring held
    // one pass earlier.
    if (frame >= FAULT_RING_FRAMES) {
        int32_t differing = 0;
        for (int32_t f = frame; f < block_end; ++f) {
            const int16_t* played = frame_at(capture, f + offset);
            if (same_frame(played, frame_at(reference, f))) continue;
            ++differing;
            if (same_frame(played, frame_at(reference, f - FAULT_RING_FRAMES))) ++fault.stale_frames;
        }
        if (fault.stale_frames > 0 && 2 * fault.stale_frames >= differing) {
            fault.kind = FAULT_STALE;
            return fault;
        }
    }

    int32_t key = reference.frames - frame;
    if (key > KEY_FRAMES) key = KEY_FRAMES;
    const int32_t at = frame + offset;
    if (key >= MIN_KEY_FRAMES && capture.frames - at >= MIN_KEY_FRAMES) {
        // A gap: the song goes on further in the capture.
        const int32_t resumed = sound_find(capture, at + 1, at + SEARCH_FRAMES, frame_at(reference, frame), key);
        if (resumed >= 0) {
            fault.kind = FAULT_GAP;
            fault.length = resumed - at;
            for (int32_t f = at; f < resumed; ++f) {
                const int16_t* played = frame_at(capture, f);
                if (played[0] == 0 && played[1] == 0) ++fault.zero_frames;
            }
            fault.identical_after = first_difference(capture, reference, resumed - frame, frame) < 0;
            return fault;
        }
        // A skip: what was played comes later in the song.
        int32_t played_key = capture.frames - at;
        if (played_key > KEY_FRAMES) played_key = KEY_FRAMES;
        const int32_t found = sound_find(reference, frame + 1, frame + SEARCH_FRAMES, frame_at(capture, at), played_key);
        if (found >= 0) {
            fault.kind = FAULT_SKIP;
            fault.length = found - frame;
            fault.identical_after = first_difference(capture, reference, at - found, found) < 0;
            return fault;
        }
    }

    fault.kind = FAULT_OTHER;
    for (int32_t f = frame; f < block_end; ++f) {
        for (int channel = 0; channel < 2; ++channel) {
            const int32_t difference =
                std::abs(frame_at(capture, f + offset)[channel] - frame_at(reference, f)[channel]);
            if (difference > fault.largest) fault.largest = difference;
        }
    }
    return fault;
}
