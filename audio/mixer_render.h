// The mixer's frame renderers: one interpolated frame, runs of frames at
// evenly spaced positions (steady or ramping, with an AVX2 way chosen when
// the program starts), and frames gathered at positions of their own. Each
// output float is rounded once; every way gives the same floats to the bit.
// Used by the mixing thread (the priming thread, then the feeder).
#pragma once
#include <cstdint>
#include <cstring>

// The vector path serves speed; builds optimized for size leave it out.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !defined(__OPTIMIZE_SIZE__)
#define MIXER_AVX2 1
#include <immintrin.h>
#endif

#include "audio/mixer_gain.h"
#include "audio/mixer_loop.h"

namespace mixer_parts {
using mixer_gain::LEVEL_TO_GAIN;
constexpr double WEIGHT_SCALE = 1.0 / 2147483648.0;  // 2^-31: the fraction's upper 31 bits as a weight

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

inline bool cpu_has_avx2_fma() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}
inline const bool use_avx2 = cpu_has_avx2_fma();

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
    const double* pairs;  // frame k's left gain at 2k, its right at 2k + 1
    double left(int32_t k) const { return pairs[2 * k]; }
    double right(int32_t k) const { return pairs[2 * k + 1]; }
#if defined(MIXER_AVX2)
    // Frames k to k + 3 in the lanes in the order 0, 2, 1, 3: the lower
    // halves of two frames' pairs each.
    __attribute__((target("avx2,fma"))) __m256d left4(int32_t k) const {
        return _mm256_unpacklo_pd(_mm256_loadu_pd(pairs + 2 * k), _mm256_loadu_pd(pairs + 2 * k + 4));
    }
    __attribute__((target("avx2,fma"))) __m256d right4(int32_t k) const {
        return _mm256_unpackhi_pd(_mm256_loadu_pd(pairs + 2 * k), _mm256_loadu_pd(pairs + 2 * k + 4));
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
        const __m256i q =
            _mm256_permute4x64_epi64(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(positions + k)), 0xD8);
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
// Returns the position after the last frame. Always inlined, like
// render_ramp and wrap_loop: a pass calls each once, and out of line (as the
// compiler leaves a header's large functions) they cost every pass a call
// and the pass state its registers.
template <bool Guarded>
[[gnu::always_inline]] inline uint64_t render_steady(float* out, const int16_t* data, uint64_t p, uint64_t delta,
                                                     int32_t count, double left, double right, double last_left,
                                                     double last_right) {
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
[[gnu::always_inline]] inline uint64_t render_ramp(float* out, const int16_t* data, uint64_t p, uint64_t delta,
                                                   int32_t count, double* left, double* right, double left_increment,
                                                   double right_increment) {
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
}  // namespace mixer_parts
