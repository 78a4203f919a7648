// What went wrong where a played sound first differs from its reference: the
// output block it falls in, and whether that block holds the sound of one
// ring earlier (the device played it before it was refilled), silence or
// other sound pushed in (a gap, after which the song goes on later), song
// frames left out, or simply other sound. Used by sound_compare; pure,
// single-threaded.
#pragma once
#include <cstdint>

// Interleaved stereo 16-bit samples, left first.
struct SoundView {
    const int16_t* samples;
    int32_t frames;
};

// The player's output blocks and ring at 44,100 Hz: 100 blocks of 884 frames.
constexpr int32_t FAULT_BLOCK_FRAMES = 884;
constexpr int32_t FAULT_RING_FRAMES = 88400;

enum SoundFaultKind {
    FAULT_NONE,   // no difference over the common span
    FAULT_STALE,  // frames of the block equal the reference one ring earlier
    FAULT_GAP,    // frames pushed in before the reference goes on, later
    FAULT_SKIP,   // reference frames left out; the capture goes on further in the song
    FAULT_OTHER,  // none of those
};

struct SoundFault {
    SoundFaultKind kind;
    int32_t frame;         // first differing reference frame
    int32_t block;         // its output block, counted from the song's start
    int32_t block_begin;   // first reference frame of that block
    int32_t stale_frames;  // FAULT_STALE: frames of the block, from `frame` on, that are one ring old
    int32_t compared;      // frames of the block, from `frame` on, inside the capture
    int32_t length;        // FAULT_GAP: frames pushed in; FAULT_SKIP: frames left out
    int32_t zero_frames;   // FAULT_GAP: how many of the pushed-in frames are silent (both samples 0)
    bool identical_after;  // FAULT_GAP, FAULT_SKIP: identical again from there to the end
    int32_t largest;       // FAULT_OTHER: largest sample difference in the block
};

// capture frame = reference frame + offset over the common span.
SoundFault sound_fault_of(SoundView capture, SoundView reference, int32_t offset);

// Where `frames` frames of `needle` occur unchanged in `haystack`, searching
// haystack frames [from, to], or -1.
int32_t sound_find(SoundView haystack, int32_t from, int32_t to, const int16_t* needle, int32_t frames);
