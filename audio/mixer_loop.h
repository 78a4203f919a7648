// The mixer's loop arithmetic: positions and steps as 32.32 numbers, how
// the position advances, the end estimate of a pass, and the wrap or the
// reflections that turn a voice back into its loop. Plain arithmetic on
// values, used by the mixing thread (the priming thread, then the feeder).
#pragma once
#include <cstdint>

#include "audio/mixer.h"
#include "song/song.h"
#include "voices/voice_table.h"

namespace mixer_parts {
// The ways that serve speed alone (a loop a few steps long taking its own
// way through its passes, estimates and wraps without a division): builds
// optimized for size and the web page leave them out, with the same frames
// (intro.exe and the page play only the song they were built with, which
// has no such loops; the page must stay within its size).
#if defined(__OPTIMIZE_SIZE__) || defined(__EMSCRIPTEN__)
constexpr bool SPEED_WAYS = false;
#else
constexpr bool SPEED_WAYS = true;
#endif

constexpr uint32_t OUT_OF_REACH = 0x1000000;         // 2^24 frames: no end estimate


// The voice's position or step as one 32.32 number.
inline uint64_t fixed(int32_t whole, uint32_t fraction) {
    return (static_cast<uint64_t>(static_cast<uint32_t>(whole)) << 32) | fraction;
}

inline uint64_t whole_frames(int64_t frames) { return static_cast<uint64_t>(frames) << 32; }

inline int32_t whole_part(uint64_t p) { return static_cast<int32_t>(static_cast<uint32_t>(p >> 32)); }

// The lowest bit of the fraction is dropped before every step, so the
// fraction keeps 31 significant bits; `delta` is the step, negated (mod 2^64)
// when the voice moves backward.
inline uint64_t advance(uint64_t p, uint64_t delta) { return (p & ~uint64_t{1}) + delta; }

// After the first advance, the fraction's lowest bit is the step's, so every
// later advance adds this: one less than an odd step.
inline uint64_t later_step(uint64_t delta) { return (delta & 1) ? delta - 1 : delta; }

// The position after k advances by delta, in one step.
inline uint64_t position_after(uint64_t p, uint64_t delta, int32_t k) {
    if (k == 0) return p;
    return advance(p, delta) + static_cast<uint64_t>(k - 1) * later_step(delta);
}

// A run of k frames from p mixes the same frames as one from p with its lowest
// bit cleared and every advance adding later_step(delta): the two sequences
// of positions differ at most in the lowest bit, which neither the whole part
// nor the weight reads. This turns the second's end back into the first's.
inline uint64_t run_end(uint64_t even_end, uint64_t delta, int32_t k) {
    return k > 0 ? even_end + (delta & 1) : even_end;
}

// The 24 upper fraction bits and 8 lower whole bits of the step that the end
// estimate divides by (see frames_to_boundary).
inline uint64_t estimate_step(uint64_t step) {
    return static_cast<uint32_t>((step == 0 ? SUBSTITUTE_STEP : step) >> 8);
}

// The longest pass a loop's own way takes (see ShortPasses in
// audio/mixer_short_loop.h).
constexpr int32_t SHORT_PASS_FRAMES = 8;

// The end estimate's frames for a boundary d within Most steps s (both
// with their lowest 8 bits dropped, d above 0), as short loops have them,
// without the division: the quotient rounded up counts the multiples of s
// below d.
template <int32_t Most>
inline int32_t pass_frames(uint64_t d, uint64_t s) {
    static_assert(Most == 4 || Most == 8);
    int32_t frames = 1 + (d > s) + (d > 2 * s) + (d > 3 * s);
    if constexpr (Most == 8) frames += (d > 4 * s) + (d > 5 * s) + (d > 6 * s) + (d > 7 * s);
    return frames;
}

// Frames until the voice reaches the boundary `distance` (32.32) away, from
// values with their lowest 8 bits dropped and rounded up; false when the
// boundary is out of reach for this pass. Near: the boundary is often within
// a few steps (a short loop's passes).
template <bool Near>
inline bool frames_to_boundary(uint64_t distance, uint64_t step, uint32_t* frames) {
    if (static_cast<uint32_t>(distance >> 32) >= OUT_OF_REACH) return false;
    const uint64_t d = distance >> 8;
    const uint64_t s = estimate_step(step);
    if (d == 0) {
        *frames = 0;
        return true;
    }
    // A divisor of 0 (a step below 2^-24 frame) means a quotient beyond 32 bits.
    if (s == 0) return false;
    // A boundary within four steps, as it comes on short loops, without the
    // division. (Elsewhere it comes too seldom to pay for the test.)
    if (SPEED_WAYS && Near && d <= 4 * s) {
        *frames = pass_frames<4>(d, s);
        return true;
    }
    uint64_t quotient = d / s;
    if (d % s != 0) ++quotient;
    if (quotient > 0xFFFFFFFFu) return false;
    *frames = static_cast<uint32_t>(quotient);
    return true;
}

// Whether the sample loops (forward or ping-pong): else its end ends the
// voice.
inline bool is_looped(const Sample* sample) {
    return (sample->loop_mode & (LOOP_FORWARD | LOOP_PINGPONG)) != 0;
}

// A looped sample's loop as the wrap needs it, worked out once per call.
struct Loop {
    uint64_t start;  // 32.32
    uint64_t end;
    int32_t start_frame;
    int32_t end_frame;
    uint32_t length;   // frames
    uint64_t inverse;  // 2^32 / length rounded up (see lengths_in)
    bool forward;      // a forward loop; else ping-pong
};

// with_inverse: the inverse too (a division), for a loop whose passes are
// many; without it (0) lengths_in divides.
inline Loop loop_of(const Sample* sample, bool with_inverse) {
    const int32_t end = sample->loop_start + sample->loop_length;
    const uint32_t length = static_cast<uint32_t>(sample->loop_length);
    const uint64_t inverse = with_inverse && length > 0 ? ((uint64_t{1} << 32) + length - 1) / length : 0;
    return Loop{whole_frames(sample->loop_start), whole_frames(end), sample->loop_start, end, length, inverse,
                (sample->loop_mode & LOOP_FORWARD) != 0};
}

// Whole loop lengths in `frames`: by a multiplication with the inverse,
// exact while frames x length is at most 2^32 (the error it adds to the
// quotient is below frames x length / 2^32 / length), and else by a
// division (also where the loop has no inverse). Near: the caller knows the
// product is that small and the loop has its inverse.
template <bool Near>
inline uint32_t lengths_in(const Loop& loop, uint32_t frames) {
    if (SPEED_WAYS && (Near || (loop.inverse != 0 && uint64_t{frames} * loop.length <= (uint64_t{1} << 32))))
        return static_cast<uint32_t>((frames * loop.inverse) >> 32);
    return frames / loop.length;
}

// Turns p back into the loop after it crossed a boundary (a loop of length
// 0 leaves it); the ping-pong reflections also turn the voice's direction.
// Near: p is at most 2^31 / length frames beyond the loop (see lengths_in).
// Always inlined (see render_steady).
template <bool Near>
inline uint64_t wrap_loop(const Loop& loop, int32_t* direction, uint64_t p) {
    const uint32_t length = loop.length;
    if (length == 0) return p;
    if (loop.forward) {
        // Subtract the loop length once, then as often as the whole part
        // (unsigned) is still at or beyond the loop end, in 32-bit wrapping
        // arithmetic. The repeats are counted by one division: a voice that
        // stands still (step 0) ends its pass short of the loop end, and its
        // first subtraction can wrap to near 2^32, which would otherwise take
        // hundreds of millions of steps.
        const uint32_t end = static_cast<uint32_t>(loop.end_frame);
        // The estimate can end a pass a few 2^-32 units short of the loop
        // end. One loop length back is then just before the loop start,
        // which for a loop from frame 0 is whole part -1 (read guarded, see
        // mix_frame). Taken as beyond the loop end it would be reduced to
        // (2^32 - 1) mod length: the same place again for a length that is
        // a power of two, so the voice's next pass would be the same 0-frame
        // pass for ever, and a skip into the loop for any other length.
        if (loop.start_frame == 0 && whole_part(p) == loop.end_frame - 1) return fixed(-1, static_cast<uint32_t>(p));
        uint32_t whole = static_cast<uint32_t>(whole_part(p)) - length;
        if (whole >= end) whole -= (lengths_in<Near>(loop, whole - end) + 1) * length;
        return fixed(static_cast<int32_t>(whole), static_cast<uint32_t>(p));
    }
    // Ping-pong: P = 2 x boundary - P - 2^-32 at the boundary reached, then
    // at the other one, as often as needed, all in one step. Two reflections
    // in a row move P by twice the loop length, so after j of them P is
    // either P - j x length (j even, moving as before) or the first
    // reflection moved by (j - 1) x length (j odd, turned). A forward voice
    // is in the loop after j reflections once u < (j + 1) x length, u being
    // its distance beyond the loop start; a backward voice the same with u
    // its distance below the frame at the loop end. So j = u / length
    // (whole frames suffice: the length is whole), and at least 1.
    const bool forward = *direction == VOICE_FORWARD;
    const int64_t beyond = forward ? static_cast<int64_t>(p - loop.start) : static_cast<int64_t>(loop.end - 1 - p);
    uint32_t reflections = 1;
    if (beyond >= 0) {
        const uint32_t whole_lengths = lengths_in<Near>(loop, static_cast<uint32_t>(beyond >> 32));
        if (whole_lengths > 1) reflections = whole_lengths;
    }
    const uint64_t shift = whole_frames(static_cast<int64_t>(uint64_t{reflections & ~1u} * length));
    const bool turned = (reflections & 1) != 0;
    // Every reflection sets the direction: the last one leaves it backward
    // after an odd count from forward or an even one from backward.
    *direction = forward == turned ? VOICE_BACKWARD : VOICE_FORWARD;
    if (turned) return forward ? (loop.end - p) + (loop.end - 1) + shift : (loop.start - 1 - p) + loop.start - shift;
    return forward ? p - shift : p + shift;
}
}  // namespace mixer_parts
