// The voice mixer. Each voice is rendered in passes: a pass never crosses the
// voice's next loop or sample boundary nor the end of a volume ramp, so that
// within a pass the gains move linearly (or not at all) and no boundary test
// is needed per frame. A wrap or a run of reflections lands in one step
// however many loop lengths it spans, and the short passes of a loop only a
// few steps long run in a loop of their own, so a voice costs about the same
// per frame whatever its loop and step. Priming thread, then the feeder
// thread alone.
#include "audio/mixer.h"

#include <cmath>
#include <cstring>
#include <type_traits>

// The vector path serves speed; builds optimized for size leave it out.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !defined(__OPTIMIZE_SIZE__)
#define MIXER_AVX2 1
#include <immintrin.h>
#endif

#include "audio/mixer_gain.h"
#include "voices/voice_table.h"

// The way of its own for short loops serves speed too (see mix_short_passes);
// builds optimized for size leave it out and take every pass the one way.
#if defined(__OPTIMIZE_SIZE__)
constexpr bool SHORT_LOOP_PATH = false;
#else
constexpr bool SHORT_LOOP_PATH = true;
#endif

int32_t ramp_frames;
float ramp_inverse;
MixerStats mixer_stats;

void set_ramp_frames(int32_t frames) {
    if (frames < 1) frames = 1;
    ramp_frames = frames;
    ramp_inverse = 1.0f / static_cast<float>(frames);
}

namespace {
using mixer_gain::INV_255;
using mixer_gain::INV_256;
using mixer_gain::LEVEL_TO_GAIN;
using mixer_gain::round_even;
constexpr double WEIGHT_SCALE = 1.0 / 2147483648.0;  // 2^-31: the fraction's upper 31 bits as a weight
constexpr uint32_t OUT_OF_REACH = 0x1000000;         // 2^24 frames: no end estimate

// The voice's position or step as one 32.32 number.
inline uint64_t fixed(int32_t whole, uint32_t fraction) {
    return (static_cast<uint64_t>(static_cast<uint32_t>(whole)) << 32) | fraction;
}

inline uint64_t whole_frames(int64_t frames) { return static_cast<uint64_t>(frames) << 32; }

inline int32_t whole_part(uint64_t p) { return static_cast<int32_t>(static_cast<uint32_t>(p >> 32)); }

// Adds the interpolated frame at p, weighted by the two gains, into out[0..1].
// Interpolation, products and sums at double precision; one rounding per float.
// Guarded: frames before the data count as copies of frame 0, where a
// ping-pong loop that starts at frame 0 mirrors; a forward loop from frame 0
// puts a voice there only a few 2^-32 units before frame 0, where frame 0
// weighs all but nothing less than 1 (see mix_voice and wrap_loop).
template <bool Guarded>
inline void mix_frame(float* out, const int16_t* data, uint64_t p, double left, double right) {
    int32_t index = whole_part(p);
    int32_t next = index + 1;
    if constexpr (Guarded) {
        if (index < 0) index = 0;
        if (next < 0) next = 0;
    }
    const double s0 = data[index];
    const double s1 = data[next];
    const double t = static_cast<double>(static_cast<uint32_t>(p) >> 1) * WEIGHT_SCALE;
    const double v = s0 + t * (s1 - s0);
    out[0] = static_cast<float>(static_cast<double>(out[0]) + v * left);
    out[1] = static_cast<float>(static_cast<double>(out[1]) + v * right);
}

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

// Frames until the voice reaches the boundary `distance` (32.32) away, from
// values with their lowest 8 bits dropped and rounded up; false when the
// boundary is out of reach for this pass.
inline bool frames_to_boundary(uint64_t distance, uint64_t step, uint32_t* frames) {
    if (static_cast<uint32_t>(distance >> 32) >= OUT_OF_REACH) return false;
    if (step == 0) step = SUBSTITUTE_STEP;
    const uint64_t d = distance >> 8;
    const uint64_t s = static_cast<uint32_t>(step >> 8);
    if (d == 0) {
        *frames = 0;
        return true;
    }
    // A divisor of 0 (a step below 2^-24 frame) means a quotient beyond 32 bits.
    if (s == 0) return false;
    // A boundary within four steps, as it comes on short loops, without the
    // division: the quotient rounded up counts the multiples of s below d.
    if (d <= 4 * s) {
        *frames = 1 + (d > s) + (d > 2 * s) + (d > 3 * s);
        return true;
    }
    uint64_t quotient = d / s;
    if (d % s != 0) ++quotient;
    if (quotient > 0xFFFFFFFFu) return false;
    *frames = static_cast<uint32_t>(quotient);
    return true;
}

// The gains of a run: frame j of it is mixed at left + j x left_step, and the
// same on the right. Steady runs have steps of 0. In a ramp the steps are the
// pass's single-precision increments and left starts from a single-precision
// level: every partial sum of such a level and up to a few hundred such
// increments spans fewer than 53 bits, so it is exact in double precision and
// this equals adding the increment after every frame, to the bit.
struct RunGains {
    double left;
    double right;
    double left_step;
    double right_step;
};

inline RunGains gains_after(const RunGains& g, int32_t frames) {
    return RunGains{g.left + frames * g.left_step, g.right + frames * g.right_step, g.left_step, g.right_step};
}

// Renders `frames` frames from a position whose lowest bit is the step's, so
// that every advance adds `later` (see position_after).
template <bool Ramp>
uint64_t render_run(float* out, const int16_t* data, uint64_t p, uint64_t later, int32_t frames, const RunGains& g) {
    for (int32_t k = 0; k < frames; ++k) {
        if constexpr (Ramp) {
            const RunGains at = gains_after(g, k);
            mix_frame<false>(out, data, p, at.left, at.right);
        } else {
            mix_frame<false>(out, data, p, g.left, g.right);
        }
        p += later;
        out += 2;
    }
    return p;
}

#if defined(MIXER_AVX2)
// Frames p and p + 1 (whole part of p) as one little-endian 32-bit word.
inline int32_t load_pair(const int16_t* data, uint64_t p) {
    int32_t pair;
    std::memcpy(&pair, data + whole_part(p), sizeof pair);
    return pair;
}

// render_run four frames at a time on processors with AVX2 and FMA, chosen
// when the program starts; the same values to the bit (the one fused
// multiply-add below is exact).
// The four frames sit in the lanes in the order 0, 2, 1, 3: then the left and
// right products interleave into output order with one in-lane unpack each.
template <bool Ramp>
__attribute__((target("avx2,fma"))) uint64_t render_run_avx2(float* out, const int16_t* data, uint64_t p,
                                                         uint64_t later, int32_t frames, const RunGains& g) {
    const __m256d left_base = _mm256_set1_pd(g.left);
    const __m256d right_base = _mm256_set1_pd(g.right);
    const __m256d left_step = _mm256_set1_pd(g.left_step);
    const __m256d right_step = _mm256_set1_pd(g.right_step);
    __m256d index = _mm256_set_pd(3.0, 1.0, 2.0, 0.0);  // the run's frame number in each lane
    const __m256i advance4 = _mm256_set1_epi64x(static_cast<int64_t>(4 * later));
    // The weight straight from the position's bits: the fraction's upper 31
    // bits as the mantissa of m in [1, 2) give m = 1 + t exactly, t being
    // (fraction >> 1) x 2^-31. Then s0 + t (s1 - s0) = (2 s0 - s1) + m (s1 - s0),
    // and every step of that is exact (m has 32 significant bits, s1 - s0 at
    // most 17, the sum fewer than 53), so one fused multiply-add gives the
    // interpolated value to the bit.
    const __m256i fraction_mask = _mm256_set1_epi64x(0xFFFFFFFE);
    const __m256i one = _mm256_set1_epi64x(0x3FF0000000000000);
    const __m128i difference = _mm_set1_epi32(0x0001FFFF);  // 16-bit weights -1 (s0), 1 (s1)
    const __m128i offset = _mm_set1_epi32(0xFFFF0002);      // 16-bit weights 2 (s0), -1 (s1)
    __m256i q = _mm256_set_epi64x(static_cast<int64_t>(p + 3 * later), static_cast<int64_t>(p + later),
                                  static_cast<int64_t>(p + 2 * later), static_cast<int64_t>(p));
    int32_t k = 0;
#pragma GCC unroll 2
    for (; k + 4 <= frames; k += 4) {
        // Frames p and p + 1 of each position in one 32-bit load, the first in the low half.
        const uint64_t p1 = p + later;
        const uint64_t p2 = p1 + later;
        const uint64_t p3 = p2 + later;
        __m128i pairs = _mm_cvtsi32_si128(load_pair(data, p));
        pairs = _mm_insert_epi32(pairs, load_pair(data, p2), 1);
        pairs = _mm_insert_epi32(pairs, load_pair(data, p1), 2);
        pairs = _mm_insert_epi32(pairs, load_pair(data, p3), 3);
        p = p3 + later;
        const __m256d d = _mm256_cvtepi32_pd(_mm_madd_epi16(pairs, difference));
        const __m256d c = _mm256_cvtepi32_pd(_mm_madd_epi16(pairs, offset));
        const __m256i mantissas = _mm256_slli_epi64(_mm256_and_si256(q, fraction_mask), 20);
        const __m256d m = _mm256_castsi256_pd(_mm256_or_si256(mantissas, one));
        const __m256d v = _mm256_fmadd_pd(m, d, c);
        __m256d left = left_base;
        __m256d right = right_base;
        if constexpr (Ramp) {
            left = _mm256_add_pd(left_base, _mm256_mul_pd(index, left_step));
            right = _mm256_add_pd(right_base, _mm256_mul_pd(index, right_step));
            index = _mm256_add_pd(index, _mm256_set1_pd(4.0));
        }
        const __m256d left_products = _mm256_mul_pd(v, left);
        const __m256d right_products = _mm256_mul_pd(v, right);
        const __m256d o01 = _mm256_add_pd(_mm256_cvtps_pd(_mm_loadu_ps(out)),
                                          _mm256_unpacklo_pd(left_products, right_products));
        const __m256d o23 = _mm256_add_pd(_mm256_cvtps_pd(_mm_loadu_ps(out + 4)),
                                          _mm256_unpackhi_pd(left_products, right_products));
        _mm_storeu_ps(out, _mm256_cvtpd_ps(o01));
        _mm_storeu_ps(out + 4, _mm256_cvtpd_ps(o23));
        q = _mm256_add_epi64(q, advance4);
        out += 8;
    }
    if constexpr (Ramp) return render_run<true>(out, data, p, later, frames - k, gains_after(g, k));
    return render_run<false>(out, data, p, later, frames - k, g);
}

bool cpu_has_avx2_fma() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}
const bool use_avx2 = cpu_has_avx2_fma();

template <bool Ramp>
inline uint64_t render_run_best(float* out, const int16_t* data, uint64_t p, uint64_t later, int32_t frames,
                                const RunGains& g) {
    if (use_avx2) return render_run_avx2<Ramp>(out, data, p, later, frames, g);
    return render_run<Ramp>(out, data, p, later, frames, g);
}
#else
template <bool Ramp>
inline uint64_t render_run_best(float* out, const int16_t* data, uint64_t p, uint64_t later, int32_t frames,
                                const RunGains& g) {
    return render_run<Ramp>(out, data, p, later, frames, g);
}
#endif

// The gains of gathered frames (see render_frames): each frame's own, or
// from levels that move by a whole number a frame (a steady voice's by 0,
// a ramp's by level_step's), frame k at level_gain(level + k x per frame).
// The levels are whole numbers below 2^53, so every sum is exact.
struct FrameGains {
    const double* lefts;
    const double* rights;
    double left(int32_t k) const { return lefts[k]; }
    double right(int32_t k) const { return rights[k]; }
#if defined(MIXER_AVX2)
    // Frames k to k + 3 in the lanes in the order 0, 2, 1, 3.
    __attribute__((target("avx2,fma"))) __m256d left4(int32_t k) const {
        return _mm256_set_pd(lefts[k + 3], lefts[k + 1], lefts[k + 2], lefts[k]);
    }
    __attribute__((target("avx2,fma"))) __m256d right4(int32_t k) const {
        return _mm256_set_pd(rights[k + 3], rights[k + 1], rights[k + 2], rights[k]);
    }
#endif
};

struct LevelGains {
    double left_level;
    double left_per_frame;
    double right_level;
    double right_per_frame;
    static double gain(double level) { return static_cast<float>(level * LEVEL_TO_GAIN); }
    double left(int32_t k) const { return gain(left_level + k * left_per_frame); }
    double right(int32_t k) const { return gain(right_level + k * right_per_frame); }
#if defined(MIXER_AVX2)
    __attribute__((target("avx2,fma"))) static __m256d gain4(int32_t k, double level, double per_frame) {
        const __m256d index = _mm256_add_pd(_mm256_set_pd(3.0, 1.0, 2.0, 0.0), _mm256_set1_pd(k));
        const __m256d levels = _mm256_add_pd(_mm256_set1_pd(level), _mm256_mul_pd(index, _mm256_set1_pd(per_frame)));
        return _mm256_cvtps_pd(_mm256_cvtpd_ps(_mm256_mul_pd(levels, _mm256_set1_pd(LEVEL_TO_GAIN))));
    }
    __attribute__((target("avx2,fma"))) __m256d left4(int32_t k) const { return gain4(k, left_level, left_per_frame); }
    __attribute__((target("avx2,fma"))) __m256d right4(int32_t k) const {
        return gain4(k, right_level, right_per_frame);
    }
#endif
};

struct SteadyGains {
    double left_gain;
    double right_gain;
    double left(int32_t) const { return left_gain; }
    double right(int32_t) const { return right_gain; }
#if defined(MIXER_AVX2)
    __attribute__((target("avx2,fma"))) __m256d left4(int32_t) const { return _mm256_set1_pd(left_gain); }
    __attribute__((target("avx2,fma"))) __m256d right4(int32_t) const { return _mm256_set1_pd(right_gain); }
#endif
};

// Frames at positions of their own, one at a time; a position before the
// data reads guarded.
template <typename Gains>
inline void render_frames_one_by_one(float* out, const int16_t* data, const uint64_t* positions, const Gains& gains,
                                     int32_t from, int32_t to) {
    for (int32_t k = from; k < to; ++k) mix_frame<true>(out + 2 * k, data, positions[k], gains.left(k), gains.right(k));
}

#if defined(MIXER_AVX2)
// Frames at positions of their own, four at a time as in render_run_avx2
// (the same values to the bit); a group with a position before the data
// reads guarded, one frame at a time.
template <typename Gains>
__attribute__((target("avx2,fma"))) void render_frames_avx2(float* out, const int16_t* data, const uint64_t* positions,
                                                           const Gains& gains, int32_t count) {
    const __m256i fraction_mask = _mm256_set1_epi64x(0xFFFFFFFE);
    const __m256i one = _mm256_set1_epi64x(0x3FF0000000000000);
    const __m128i difference = _mm_set1_epi32(0x0001FFFF);
    const __m128i offset = _mm_set1_epi32(0xFFFF0002);
    int32_t k = 0;
    for (; k + 4 <= count; k += 4) {
        const uint64_t p0 = positions[k], p1 = positions[k + 1], p2 = positions[k + 2], p3 = positions[k + 3];
        if ((p0 | p1 | p2 | p3) >> 63) {
            render_frames_one_by_one(out, data, positions, gains, k, k + 4);
            continue;
        }
        __m128i pairs = _mm_cvtsi32_si128(load_pair(data, p0));
        pairs = _mm_insert_epi32(pairs, load_pair(data, p2), 1);
        pairs = _mm_insert_epi32(pairs, load_pair(data, p1), 2);
        pairs = _mm_insert_epi32(pairs, load_pair(data, p3), 3);
        const __m256d d = _mm256_cvtepi32_pd(_mm_madd_epi16(pairs, difference));
        const __m256d c = _mm256_cvtepi32_pd(_mm_madd_epi16(pairs, offset));
        const __m256i q = _mm256_set_epi64x(static_cast<int64_t>(p3), static_cast<int64_t>(p1),
                                            static_cast<int64_t>(p2), static_cast<int64_t>(p0));
        const __m256i mantissas = _mm256_slli_epi64(_mm256_and_si256(q, fraction_mask), 20);
        const __m256d m = _mm256_castsi256_pd(_mm256_or_si256(mantissas, one));
        const __m256d v = _mm256_fmadd_pd(m, d, c);
        const __m256d left_products = _mm256_mul_pd(v, gains.left4(k));
        const __m256d right_products = _mm256_mul_pd(v, gains.right4(k));
        float* o = out + 2 * k;
        const __m256d o01 =
            _mm256_add_pd(_mm256_cvtps_pd(_mm_loadu_ps(o)), _mm256_unpacklo_pd(left_products, right_products));
        const __m256d o23 =
            _mm256_add_pd(_mm256_cvtps_pd(_mm_loadu_ps(o + 4)), _mm256_unpackhi_pd(left_products, right_products));
        _mm_storeu_ps(o, _mm256_cvtpd_ps(o01));
        _mm_storeu_ps(o + 4, _mm256_cvtpd_ps(o23));
    }
    render_frames_one_by_one(out, data, positions, gains, k, count);
}
#endif

// Frames at positions of their own (gathered from passes) into out, frame
// k into out[2k..2k + 1].
template <typename Gains>
inline void render_frames(float* out, const int16_t* data, const uint64_t* positions, const Gains& gains,
                          int32_t count) {
#if defined(MIXER_AVX2)
    if (use_avx2) {
        render_frames_avx2(out, data, positions, gains, count);
        return;
    }
#endif
    render_frames_one_by_one(out, data, positions, gains, 0, count);
}

// Renders `count` frames from p with fixed gains: pairs at the target gains,
// an odd last frame at the level gains (equal to the targets at rest).
// Returns the position after the last frame.
template <bool Guarded>
uint64_t render_steady(float* out, const int16_t* data, uint64_t p, uint64_t delta, int32_t count, double left,
                       double right, double last_left, double last_right) {
    if (count <= 0) return p;
    // At gain 0 every frame adds exactly 0 to what is there: only the
    // position moves.
    if (left == 0 && right == 0 && last_left == 0 && last_right == 0) return position_after(p, delta, count);
    if constexpr (Guarded) {
        const int32_t pairs = count >> 1;
        for (int32_t i = 0; i < pairs; ++i) {
            mix_frame<true>(out, data, p, left, right);
            p = advance(p, delta);
            mix_frame<true>(out + 2, data, p, left, right);
            p = advance(p, delta);
            out += 4;
        }
    } else {
        const int32_t paired = count & ~1;
        if (paired > 0) {
            const uint64_t end = render_run_best<false>(out, data, p & ~uint64_t{1}, later_step(delta), paired,
                                                        RunGains{left, right, 0, 0});
            p = run_end(end, delta, paired);
            out += 2 * paired;
        }
    }
    if (count & 1) {
        mix_frame<Guarded>(out, data, p, last_left, last_right);
        p = advance(p, delta);
    }
    return p;
}

// Renders `count` frames from p with gains that grow by the increments after
// every frame; the running gains are left in *left and *right.
template <bool Guarded>
uint64_t render_ramp(float* out, const int16_t* data, uint64_t p, uint64_t delta, int32_t count, double* left,
                     double* right, double left_increment, double right_increment) {
    double l = *left;
    double r = *right;
    if constexpr (Guarded) {
        for (int32_t i = 0; i < count; ++i) {
            mix_frame<true>(out, data, p, l, r);
            p = advance(p, delta);
            l += left_increment;
            r += right_increment;
            out += 2;
        }
    } else if (count > 0) {
        const RunGains g{l, r, left_increment, right_increment};
        p = run_end(render_run_best<true>(out, data, p & ~uint64_t{1}, later_step(delta), count, g), delta, count);
        const RunGains end = gains_after(g, count);
        l = end.left;
        r = end.right;
    }
    *left = l;
    *right = r;
    return p;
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

inline Loop loop_of(const Sample* sample) {
    const int32_t end = sample->loop_start + sample->loop_length;
    const uint32_t length = static_cast<uint32_t>(sample->loop_length);
    const uint64_t inverse = length > 0 ? ((uint64_t{1} << 32) + length - 1) / length : 0;
    return Loop{whole_frames(sample->loop_start), whole_frames(end), sample->loop_start, end, length, inverse,
                (sample->loop_mode & 2) != 0};
}

// Whole loop lengths in `frames`: by a multiplication with the inverse,
// exact while frames x length is at most 2^32 (the error it adds to the
// quotient is below frames x length / 2^32 / length), and else by a
// division. Near: the caller knows the product is that small.
template <bool Near>
inline uint32_t lengths_in(const Loop& loop, uint32_t frames) {
    if (Near || uint64_t{frames} * loop.length <= (uint64_t{1} << 32))
        return static_cast<uint32_t>((frames * loop.inverse) >> 32);
    return frames / loop.length;
}

// Turns p back into the loop after it crossed a boundary (a loop of length
// 0 leaves it); the ping-pong reflections also turn the voice's direction.
// Near: p is at most 2^31 / length frames beyond the loop (see lengths_in).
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
    const bool forward = *direction == 1;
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
    *direction = forward == turned ? 2 : 1;
    if (turned) return forward ? (loop.end - p) + (loop.end - 1) + shift : (loop.start - 1 - p) + loop.start - shift;
    return forward ? p - shift : p + shift;
}

// The 24 upper fraction bits and 8 lower whole bits of the step that the end
// estimate divides by (see frames_to_boundary).
inline uint64_t estimate_step(uint64_t step) {
    return static_cast<uint32_t>((step == 0 ? SUBSTITUTE_STEP : step) >> 8);
}

constexpr int32_t GROUP = 64;  // frames gathered before they are mixed

// Passes of one frame on a ping-pong loop within a step, each ending in a
// reflection, with no reflection waiting for the one before. The voice's
// place is taken as u, unfolded: the distance it has moved from the loop
// start, as if each reflection went on past the boundary, so that u /
// length (whole lengths) counts the reflections, and the place in the loop
// is u's remainder from the loop start moving forward (an even count) or
// from the frame at the loop end moving backward (an odd one). A frame
// moves u on by the step after the fraction's lowest bit of the place is
// cleared, which in u clears its lowest bit moving forward and sets it
// moving backward. So u grows by the step, give or take a unit a frame, and
// the count of reflections is taken from the exact multiple of the step
// (no chain from frame to frame), and from u itself where those could
// differ (within a few units of a boundary). Each frame is a pass as
// mix_voice would run it, checked as such: the estimate gives it one frame
// and the voice crosses the boundary; before the first that is not, or when
// the frames or passes run out, it stops with the voice as mix_voice would
// leave it. `mix` takes each frame's position.
// The reflections in u are counted without a division or a product per
// frame: u less its drift (`steps` above) moves on by the step's whole
// lengths and its remainder each frame, with a carry, so its count and its
// remainder `within` follow; away from a boundary they are u's, less the
// drift. Near one, u's own count is taken, by a product. Writes the
// positions of up to `most` frames into `at` and returns how many.
// The loop is no longer than a step, so that from inside it the estimate
// gives every pass one frame (the boundary is at most a step ahead) and
// every pass reflects (u moves on by a loop length or more).
inline int32_t unfolded_crossings(const Loop& loop, uint64_t step, int32_t most, uint64_t* position,
                                  int32_t* direction, uint64_t* at) {
    constexpr uint64_t NEAR = 256;  // units: more than `most` frames can drift
    const uint64_t length = whole_frames(loop.length);
    const uint32_t step_lengths = static_cast<uint32_t>(step / length);
    const uint64_t step_rest = step % length;
    // u = reflections x length + r: r is the place in the loop, from the
    // loop start moving forward, from the frame at the loop end moving
    // backward.
    uint32_t reflections = *direction == 1 ? 0 : 1;
    uint64_t r = *direction == 1 ? *position - loop.start : loop.end - 1 - *position;
    // u less the drift = steps_count x length + within.
    uint32_t steps_count = reflections;
    uint64_t within = r;
    uint64_t drift = 0;  // u less steps, a few units either way (mod 2^64)
    int32_t run = 0;
    for (; run < most; ++run) {
        const bool backward = (reflections & 1) != 0;
        const uint64_t place = backward ? loop.end - 1 - r : loop.start + r;
        const uint64_t distance = length - r - (backward ? 1 : 0);
        if (static_cast<int64_t>(distance) < 256) break;  // a pass of 0 frames comes first
        at[run] = place;
        // The place's lowest bit cleared: u's cleared moving forward, set
        // moving backward.
        const uint64_t low = r & 1;
        const uint64_t moved = (backward ? (low ^ 1) : uint64_t{0} - low) + step;  // u's advance
        drift += moved - step;
        within += step_rest;
        const bool carry = within >= length;
        within -= carry ? length : 0;
        steps_count += step_lengths + (carry ? 1 : 0);
        uint32_t count = steps_count;
        uint64_t next_r = within + drift;
        if (within < NEAR || within >= length - NEAR) {
            const uint64_t u = whole_frames(static_cast<int64_t>(uint64_t{reflections} * loop.length)) + r + moved;
            count = lengths_in<true>(loop, static_cast<uint32_t>(u >> 32));
            next_r = u - whole_frames(static_cast<int64_t>(uint64_t{count} * loop.length));
        }
        r = next_r;
        reflections = count;
    }
    const bool backward = (reflections & 1) != 0;
    *position = backward ? loop.end - 1 - r : loop.start + r;
    *direction = backward ? 2 : 1;
    return run;
}

// The passes of a voice on a short loop, where the boundary is never more
// than a few steps ahead, once its ramp (if any) is set up: each exactly the
// pass mix_voice would run (frames to the boundary from the same estimate,
// the same frames at the same gains, the same level stored after a ramping
// pass, the same wrap or reflection), without the set-up of a pass that may
// start a ramp or run for hundreds of frames, and with the frames gathered
// and mixed in groups. A ramping pass mixes its frames at the running gains
// from the stored levels; a steady one, at rest (the targets equal the
// levels' whole parts), its frames in pairs at the target gains and an odd
// last one at the level gains: steady passes of more than one frame are
// taken here only while the two are the same. Stops before the first pass
// that would be another kind (no frame to the boundary, more than four, or
// more than the frames left), when the passes allowed are spent, or when
// the frames run out; returns the frames mixed and counts the passes.
template <bool ForwardLoop>
int32_t mix_short_passes(Voice* voice, const Loop& shape, const int16_t* data, uint64_t* position, uint64_t step,
                         float* out, int32_t frame_count, int64_t passes_allowed, int64_t* passes) {
    Loop loop = shape;
    loop.forward = ForwardLoop;
    const float target_left = static_cast<float>(voice->left_target * static_cast<double>(INV_255));
    const float target_right = static_cast<float>(voice->right_target * static_cast<double>(INV_255));
    const uint64_t s = estimate_step(step);
    const uint64_t backward_step = uint64_t{0} - step;
    uint64_t p = *position;
    int32_t direction = voice->direction;
    if (ForwardLoop && direction != 1) return 0;
    // On a forward loop the voice's place is an unfolded position, which
    // only ever advances, less whole loop lengths: each wrap works out its
    // lengths anew from the unfolded one, so no wrap waits for the last.
    uint64_t unfolded = p;
    uint64_t folded = 0;  // the whole lengths taken off, 32.32
    int32_t ramp = voice->ramp_remaining;
    const double left_increment = voice->left_ramp;
    const double right_increment = voice->right_ramp;
    uint32_t left_level = voice->left_level;
    uint32_t right_level = voice->right_level;
    uint64_t positions[GROUP];
    double lefts[GROUP];
    double rights[GROUP];
    double left = level_gain(left_level);
    double right = level_gain(right_level);
    // The ramp's stored levels by level_step, where its rule holds for every
    // pass the ramp has left: each starts at a level from 0 to 65,535 (the
    // levels move linearly, so the first and the last pass's tell).
    int32_t left_per_frame = 0;
    int32_t right_per_frame = 0;
    const auto in_rule = [ramp](uint32_t level, int32_t per_frame) {
        const int64_t last = int64_t{level} + int64_t{per_frame} * (ramp - 1);
        return level <= LEVEL_STEP_MAX_LEVEL && last >= 0 && last <= LEVEL_STEP_MAX_LEVEL;
    };
    const bool stepped = ramp > 0 && level_step(voice->left_ramp, &left_per_frame) &&
                         level_step(voice->right_ramp, &right_per_frame) && in_rule(left_level, left_per_frame) &&
                         in_rule(right_level, right_per_frame);
    int32_t gathered = 0;
    float* group_out = out;
    int32_t done = 0;
    int64_t taken = 0;
    // The frames gathered so far, mixed.
    const auto flush = [&] {
        render_frames(group_out, data, positions, FrameGains{lefts, rights}, gathered);
        group_out += 2 * gathered;
        gathered = 0;
    };
    // The wrap or reflection at the end of a pass.
    auto wrap = [&] {
        if constexpr (ForwardLoop) {
            // At or beyond the loop end the wrap lands on the loop's one
            // place for the unfolded position (a pass that fell short, a
            // voice far on, wrap as wrap_loop says, from there).
            const uint32_t beyond_start = static_cast<uint32_t>(whole_part(unfolded) - loop.start_frame);
            if (whole_part(p) >= loop.end_frame && beyond_start < (1u << 20)) {
                folded = whole_frames(static_cast<int64_t>(uint64_t{lengths_in<true>(loop, beyond_start)} * loop.length));
                p = unfolded - folded;
            } else {
                p = wrap_loop<true>(loop, &direction, p);
                unfolded = p;
                folded = 0;
            }
        } else {
            p = wrap_loop<true>(loop, &direction, p);
        }
    };
    const uint64_t later = later_step(step);
    // A loop no longer than a step: from inside it every pass is one frame
    // that ends beyond the boundary (see the runs below).
    const bool within_step = whole_frames(loop.length) <= step;
    uint64_t crossings[GROUP];
    while (taken < passes_allowed) {
        if (within_step && (ramp == 0 || stepped) && (direction == 1 || (!ForwardLoop && direction == 2)) &&
            p >= loop.start && p < loop.end) {
            // A run of one-frame passes that each end at the boundary: the
            // gains straight from the levels (each pass stores its level by
            // level_step, or none moves), the positions as the passes leave
            // them. The run ends before a pass of another kind, at the
            // ramp's end and when the frames or passes run out.
            int32_t most = frame_count - done < GROUP ? frame_count - done : GROUP;
            if (passes_allowed - taken < most) most = static_cast<int32_t>(passes_allowed - taken);
            if (ramp > 0 && ramp < most) most = ramp;
            int32_t run = 0;
            if constexpr (ForwardLoop) {
                {
                    // The estimate gives every pass from inside the loop one
                    // frame (the boundary is at most a loop length, so at
                    // most a step, ahead) and its advance takes the voice
                    // past the loop end, where the wrap takes off whole
                    // lengths until it is back inside: the place in the loop
                    // of the unfolded position, which grows by the step. A
                    // voice in the last 256 units of the loop takes a pass
                    // of 0 frames first; the run stops before it.
                    // (After the first advance every one adds `later`, so
                    // no frame's place waits for the one before.)
                    uint64_t at = p;
                    uint64_t unfolded_at = advance(p, step);
                    while (run < most && loop.end - at >= 256) {
                        crossings[run] = at;
                        ++run;
                        const uint32_t beyond_start = static_cast<uint32_t>(whole_part(unfolded_at) - loop.start_frame);
                        const uint32_t whole = beyond_start - lengths_in<true>(loop, beyond_start) * loop.length;
                        at = fixed(loop.start_frame + static_cast<int32_t>(whole), static_cast<uint32_t>(unfolded_at));
                        unfolded_at += later;
                    }
                    p = at;
                }
            } else {
                run = unfolded_crossings(loop, step, most, &p, &direction, crossings);
            }
            if (run > 0) {
                flush();
                if (ramp > 0) {
                    render_frames(group_out, data, crossings,
                                  LevelGains{static_cast<double>(left_level), static_cast<double>(left_per_frame),
                                             static_cast<double>(right_level), static_cast<double>(right_per_frame)},
                                  run);
                } else if (left != 0 || right != 0) {
                    render_frames(group_out, data, crossings, SteadyGains{left, right}, run);
                }
                group_out += 2 * run;
                done += run;
                taken += run;
                if (ramp > 0) {
                    left_level += static_cast<uint32_t>(left_per_frame * run);
                    right_level += static_cast<uint32_t>(right_per_frame * run);
                    ramp -= run;
                    if (ramp == 0) {
                        left_level = static_cast<uint32_t>(voice->left_target) << 8;
                        right_level = static_cast<uint32_t>(voice->right_target) << 8;
                    }
                    left = level_gain(left_level);
                    right = level_gain(right_level);
                }
                if constexpr (ForwardLoop) {
                    unfolded = p;
                    folded = 0;
                }
                if (done == frame_count) break;
                continue;
            }
        }
        if ((ramp == 0 ? !(target_left == 0 && target_right == 0 && left == 0 && right == 0) : stepped) &&
            !(direction == 1 && whole_part(p) > loop.end_frame)) {
            // The passes that come most often, up to the boundary: ramping
            // ones of up to four frames (their levels by level_step), and
            // steady ones of one frame at the level gains or of up to four
            // while the target gains are the same. A wrap or reflection
            // never puts a voice beyond the loop end.
            // One loop for each kind, so that neither tests the other's case.
            const auto run_passes = [&](auto ramping_kind) {
                constexpr bool ramping = decltype(ramping_kind)::value;
                const uint64_t most = ramping || (target_left == left && target_right == right) ? 4 * s : s;
                while (taken < passes_allowed) {
                    const bool ahead = ForwardLoop || direction == 1;
                    const int64_t distance =
                        ahead ? static_cast<int64_t>(loop.end - p) : static_cast<int64_t>(p - loop.start);
                    const uint64_t d = static_cast<uint64_t>(distance) >> 8;
                    if (distance < 256 || d > most) break;
                    const int32_t estimate = d <= s ? 1 : 1 + (d > s) + (d > 2 * s) + (d > 3 * s);
                    if (estimate > frame_count - done) break;
                    // A ramping pass ends at the ramp's end at the latest.
                    const int32_t frames = ramping && ramp < estimate ? ramp : estimate;
                    if (gathered + frames > GROUP) flush();
                    ++taken;
                    done += frames;
                    const uint64_t delta = ahead ? step : backward_step;
                    for (int32_t k = 0; k < frames; ++k) {
                        positions[gathered] = p;
                        lefts[gathered] = ramping ? left + k * left_increment : left;
                        rights[gathered] = ramping ? right + k * right_increment : right;
                        ++gathered;
                        if constexpr (ForwardLoop) {
                            unfolded = advance(unfolded, step);
                            p = unfolded - folded;
                        } else {
                            p = advance(p, delta);
                        }
                    }
                    if constexpr (ramping) {
                        left_level += static_cast<uint32_t>(left_per_frame * frames);
                        right_level += static_cast<uint32_t>(right_per_frame * frames);
                        ramp -= frames;
                        if (ramp == 0) {
                            left_level = static_cast<uint32_t>(voice->left_target) << 8;
                            right_level = static_cast<uint32_t>(voice->right_target) << 8;
                        }
                        left = level_gain(left_level);
                        right = level_gain(right_level);
                    }
                    // A pass that the ramp's end cut short does not reach the boundary.
                    if (frames == estimate) wrap();
                    if (ramping && ramp == 0) return true;  // steady from here on
                }
                return false;
            };
            if (ramp > 0 ? run_passes(std::true_type{}) : run_passes(std::false_type{})) continue;
        }
        if (taken == passes_allowed) break;
        const bool forward = ForwardLoop || direction == 1;
        if (forward && whole_part(p) > loop.end_frame) break;  // heading for the sample end
        const int64_t distance = forward ? static_cast<int64_t>(loop.end - p) : static_cast<int64_t>(p - loop.start);
        const uint64_t d = static_cast<uint64_t>(distance) >> 8;
        if (distance < 256 || d > 4 * s) break;
        const int32_t estimate = 1 + (d > s) + (d > 2 * s) + (d > 3 * s);
        if (estimate > frame_count - done) break;
        int32_t frames = estimate;
        const bool ramping = ramp > 0;
        if (ramping) {
            if (ramp < frames) frames = ramp;
        } else if (estimate > 1 && (target_left != left || target_right != right)) {
            break;
        }
        if (gathered + frames > GROUP) flush();
        ++taken;
        const uint64_t delta = forward ? step : backward_step;
        if (!ramping && target_left == 0 && target_right == 0 && left == 0 && right == 0) {
            // At gain 0 only the position moves.
            render_frames(group_out, data, positions, FrameGains{lefts, rights}, gathered);
            group_out += 2 * (gathered + frames);
            gathered = 0;
            unfolded = position_after(unfolded, delta, frames);
            p = position_after(p, delta, frames);
        } else {
            for (int32_t k = 0; k < frames; ++k) {
                positions[gathered] = p;
                lefts[gathered] = ramping ? left + k * left_increment : left;
                rights[gathered] = ramping ? right + k * right_increment : right;
                ++gathered;
                if constexpr (ForwardLoop) {
                    unfolded = advance(unfolded, delta);
                    p = unfolded - folded;
                } else {
                    p = advance(p, delta);
                }
            }
        }
        if (ramping && stepped) {
            left_level += static_cast<uint32_t>(left_per_frame * frames);
            right_level += static_cast<uint32_t>(right_per_frame * frames);
            ramp -= frames;
            if (ramp == 0) {
                left_level = static_cast<uint32_t>(voice->left_target) << 8;
                right_level = static_cast<uint32_t>(voice->right_target) << 8;
            }
            left = level_gain(left_level);
            right = level_gain(right_level);
        } else if (ramping) {
            // The levels as mix_voice stores them, and the next pass's gains
            // from them. The same numbers by a shorter way: x x 255 x 256 is
            // x x 65,280 rounded once (scaling by 256 is exact), and a level
            // that a 32-bit number holds as it is is the rounded value
            // itself, so its gain is that value times (1/256 x 1/255), exact
            // as a constant. (A level below 0 wraps around 2^32 as stored.)
            const double left_rounded = round_even((left + frames * left_increment) * 65280.0);
            const double right_rounded = round_even((right + frames * right_increment) * 65280.0);
            left_level = static_cast<uint32_t>(static_cast<int64_t>(left_rounded));
            right_level = static_cast<uint32_t>(static_cast<int64_t>(right_rounded));
            ramp -= frames;
            if (ramp == 0) {
                left_level = static_cast<uint32_t>(voice->left_target) << 8;
                right_level = static_cast<uint32_t>(voice->right_target) << 8;
                left = level_gain(left_level);
                right = level_gain(right_level);
            } else if (left_rounded >= 0 && left_rounded < 0x1p32 && right_rounded >= 0 && right_rounded < 0x1p32) {
                left = static_cast<float>(left_rounded * LEVEL_TO_GAIN);
                right = static_cast<float>(right_rounded * LEVEL_TO_GAIN);
            } else {
                left = level_gain(left_level);
                right = level_gain(right_level);
            }
        }
        done += frames;
        // A pass that the ramp's end cut short does not reach the boundary.
        if (frames == estimate) wrap();
    }
    render_frames(group_out, data, positions, FrameGains{lefts, rights}, gathered);
    if (taken > 0) {
        // What those passes left in the voice.
        voice->last_left_target = voice->left_target;
        voice->last_right_target = voice->right_target;
        voice->left_level = left_level;
        voice->right_level = right_level;
        voice->ramp_remaining = ramp;
        if (ramp == 0) {
            voice->left_ramp = 0.0f;
            voice->right_ramp = 0.0f;
        }
    }
    voice->direction = direction;
    *position = p;
    *passes += taken;
    return done;
}

// The passes of one voice in one call are bounded. Every pass renders a
// frame or more, but for one that starts at or just beyond its boundary (an
// estimate of 0 frames, boundary flag set). That one ends the voice, or
// wraps or reflects it, and the next boundary is then about a loop length
// away: a wrap lands in the loop or short of its start by what the pass fell
// short of the end (the estimate's dropped bits and the cleared lowest bits,
// far less than a frame; see wrap_loop), a reflection as close to the
// boundary it left. Only a forward voice beyond its loop end (heading for
// the sample end, where no note puts it) can wrap to just short of the loop
// end and take a second 0-frame pass. So at most two 0-frame passes come
// before each pass that renders, and at the end: 3 x frame_count + 2 passes.
// The budget, one above that, makes the bound hold whatever a voice holds; a
// voice that spends it (none can) stops for the rest of the call, and
// mixer_stats counts it.
void mix_voice(Voice* voice, float* out, int32_t frame_count) {
    const Sample* sample = voice->sample;
    const int16_t* data = sample->data;
    const int32_t loop_end = sample->loop_start + sample->loop_length;
    int32_t remaining = frame_count;
    uint64_t p = fixed(voice->position, voice->position_frac);
    const uint64_t step = fixed(voice->step, voice->step_frac);
    const int64_t budget = 3 * static_cast<int64_t>(frame_count) + 3;
    int64_t passes = 0;
    const bool looped = (sample->loop_mode & (2 | 4)) != 0;
    const Loop loop = looped ? loop_of(sample) : Loop{};
    // A loop within a few steps, where passes are a frame or a few long.
    const bool short_loop = SHORT_LOOP_PATH && looped && sample->loop_length > 0 &&
                            (static_cast<uint64_t>(sample->loop_length) << 24) <= 8 * estimate_step(step);
    for (;;) {
        if (passes == budget) {
            ++mixer_stats.stalls;
            break;
        }
        if constexpr (SHORT_LOOP_PATH) {
            // A running ramp with its targets as they were, or a voice at rest.
            if (short_loop &&
                (voice->ramp_remaining != 0
                     ? voice->left_target == voice->last_left_target && voice->right_target == voice->last_right_target
                     : voice->left_target == static_cast<int32_t>(voice->left_level >> 8) &&
                           voice->right_target == static_cast<int32_t>(voice->right_level >> 8))) {
                const int64_t allowed = budget - passes;
                const int32_t done =
                    loop.forward ? mix_short_passes<true>(voice, loop, data, &p, step, out, remaining, allowed, &passes)
                                 : mix_short_passes<false>(voice, loop, data, &p, step, out, remaining, allowed, &passes);
                if (done > 0) {
                    out += 2 * done;
                    remaining -= done;
                    if (remaining <= 0) break;
                    continue;
                }
            }
        }
        ++passes;
        // 1-2. The pass's frames: at most up to the boundary ahead.
        const bool forward = voice->direction == 1;
        uint32_t count = static_cast<uint32_t>(remaining);
        bool boundary = false;
        uint64_t distance;
        if (forward) {
            const int64_t target = whole_part(p) > loop_end ? static_cast<int64_t>(sample->length) : loop_end;
            distance = whole_frames(target) - p;
        } else {
            distance = p - whole_frames(sample->loop_start);
        }
        // A pass that the end of a ramp or of the call cut short can leave
        // the voice just beyond its boundary: the estimate may count one
        // frame more than the voice needs, and moving backward the cleared
        // lowest bits take it further. It is at its boundary, then, not
        // 2^24 frames away (which let it run on past the sample for ever).
        if (static_cast<int64_t>(distance) < 0) distance = 0;
        uint32_t estimate;
        if (frames_to_boundary(distance, step, &estimate) && estimate <= count) {
            count = estimate;
            boundary = true;
        }
        const uint32_t limit = count;

        // 4. Ramp set-up: continue the running ramp, or start one towards changed targets.
        int32_t ramp_length;
        float left_increment;
        float right_increment;
        if (voice->ramp_remaining != 0 && voice->left_target == voice->last_left_target &&
            voice->right_target == voice->last_right_target) {
            ramp_length = voice->ramp_remaining;
            left_increment = voice->left_ramp;
            right_increment = voice->right_ramp;
        } else {
            ramp_length = 0;
            voice->last_left_target = voice->left_target;
            voice->last_right_target = voice->right_target;
            const int32_t left_diff = voice->left_target - static_cast<int32_t>(voice->left_level >> 8);
            const int32_t right_diff = voice->right_target - static_cast<int32_t>(voice->right_level >> 8);
            left_increment = 0.0f;
            right_increment = 0.0f;
            if (left_diff != 0) {
                left_increment = static_cast<float>(left_diff * static_cast<double>(INV_255) * ramp_inverse);
                ramp_length = ramp_frames;
            }
            if (right_diff != 0) {
                right_increment = static_cast<float>(right_diff * static_cast<double>(INV_255) * ramp_inverse);
                ramp_length = ramp_frames;
            }
            voice->left_ramp = left_increment;
            voice->right_ramp = right_increment;
        }
        if (ramp_length > 0) {
            voice->ramp_remaining = ramp_length;
            if (static_cast<uint32_t>(ramp_length) < count) count = static_cast<uint32_t>(ramp_length);
        }

        // 5. Gains, each rounded to single precision.
        const float target_left = static_cast<float>(voice->left_target * static_cast<double>(INV_255));
        const float target_right = static_cast<float>(voice->right_target * static_cast<double>(INV_255));
        const float level_left =
            static_cast<float>(voice->left_level * static_cast<double>(INV_256) * static_cast<double>(INV_255));
        const float level_right =
            static_cast<float>(voice->right_level * static_cast<double>(INV_256) * static_cast<double>(INV_255));

        // 6. Render. A loop that starts at frame 0 can put a frame just
        // before the data: the estimate may let a backward pass end one frame
        // beyond the loop start, and a reflection there lands below it; a
        // forward wrap from just short of the loop end lands just below it.
        // Such a pass (its first or last frame below 0) reads guarded.
        const int32_t frames = static_cast<int32_t>(count);
        const uint64_t delta = forward ? step : uint64_t{0} - step;
        const bool guarded =
            frames > 0 && (whole_part(p) < 0 || whole_part(position_after(p, delta, frames - 1)) < 0);
        if (ramp_length == 0) {
            p = guarded ? render_steady<true>(out, data, p, delta, frames, target_left, target_right, level_left,
                                              level_right)
                        : render_steady<false>(out, data, p, delta, frames, target_left, target_right, level_left,
                                               level_right);
        } else {
            double left = level_left;
            double right = level_right;
            p = guarded ? render_ramp<true>(out, data, p, delta, frames, &left, &right, left_increment, right_increment)
                        : render_ramp<false>(out, data, p, delta, frames, &left, &right, left_increment,
                                             right_increment);
            // 7. Levels after the ramping frames; the ramp's end snaps them to the targets.
            if (frames > 0) {
                voice->left_level = static_cast<uint32_t>(static_cast<int64_t>(round_even(left * 255.0 * 256.0)));
                voice->right_level =
                    static_cast<uint32_t>(static_cast<int64_t>(round_even(right * 255.0 * 256.0)));
            }
            voice->ramp_remaining -= frames;
            if (voice->ramp_remaining == 0) {
                voice->left_ramp = 0.0f;
                voice->right_ramp = 0.0f;
                voice->left_level = static_cast<uint32_t>(voice->left_target) << 8;
                voice->right_level = static_cast<uint32_t>(voice->right_target) << 8;
                if (count < limit) {
                    out += 2 * frames;
                    remaining -= frames;
                    if (remaining > 0) continue;
                    break;
                }
            }
        }

        // 8. At the boundary: wrap or reflect into the loop, or end the voice.
        if (boundary) {
            if (looped) {
                p = wrap_loop<false>(loop, &voice->direction, p);
            } else {
                voice->sample = nullptr;
                voice->position = 0;
                voice->position_frac = 0;
                mixer_stats.passes += static_cast<uint64_t>(passes);
                return;
            }
        }
        out += 2 * frames;
        remaining -= frames;
        if (!boundary || remaining <= 0) break;
    }
    // 9. Store the position.
    mixer_stats.passes += static_cast<uint64_t>(passes);
    voice->position = whole_part(p);
    voice->position_frac = static_cast<uint32_t>(p);
}
}  // namespace

void mix_voices(float* out, int32_t frame_count) {
    if (frame_count <= 0) return;
    for (int32_t i = 0; i < MIXED_VOICES; ++i) {
        Voice* voice = &voice_table[i];
        if (voice->sample) mix_voice(voice, out, frame_count);
    }
}
