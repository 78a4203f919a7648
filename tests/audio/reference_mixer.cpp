// The reference mixer: the voice mixer as described, frame by frame. One thread.
#include "tests/audio/reference_mixer.h"

#include <cmath>

#include "audio/mixer.h"
#include "song/song.h"

namespace {
constexpr double INV_255 = static_cast<double>(1.0f / 255.0f);  // 1/255 in single precision

// x rounded to single precision. Out of line: GCC 12 at -O2 vectorizes the
// four gains of a pass in pairs and loses this rounding of the level gains
// (-fno-tree-slp-vectorize keeps it), which put the reference a rounding
// apart from the mixer.
[[gnu::noinline]] float single(double x) { return static_cast<float>(x); }

// Adds the frame at p (32.32) into out[0..1] at the two gains.
void mix_frame(float* out, const int16_t* data, uint64_t p, double left, double right) {
    const int32_t index = static_cast<int32_t>(p >> 32);
    const double s0 = data[index < 0 ? 0 : index];
    const double s1 = data[index + 1 < 0 ? 0 : index + 1];
    const double t = static_cast<double>(static_cast<uint32_t>(p) >> 1) * 0x1p-31;
    const double v = s0 + t * (s1 - s0);
    out[0] = static_cast<float>(out[0] + v * left);
    out[1] = static_cast<float>(out[1] + v * right);
}

// Frames from p to the boundary the voice is heading for, rounded up from
// the values with their lowest 8 bits dropped; false when it is out of reach.
bool frames_to_boundary(const Voice* v, uint64_t p, uint64_t step, uint32_t* frames) {
    const Sample* s = v->sample;
    const int32_t loop_end = s->loop_start + s->loop_length;
    uint64_t d;
    if (v->direction == VOICE_FORWARD) {
        const int64_t b = static_cast<int32_t>(p >> 32) > loop_end ? int64_t{s->length} : loop_end;
        d = (static_cast<uint64_t>(b) << 32) - p;
    } else {
        d = p - (static_cast<uint64_t>(int64_t{s->loop_start}) << 32);
    }
    if (static_cast<int64_t>(d) < 0) d = 0;  // just beyond it: at it
    if ((d >> 32) >= 0x1000000) return false;
    if ((d >> 8) == 0) {
        *frames = 0;
        return true;
    }
    const uint64_t divisor = static_cast<uint32_t>((step == 0 ? SUBSTITUTE_STEP : step) >> 8);
    if (divisor == 0) return false;
    const uint64_t quotient = (d >> 8) / divisor + ((d >> 8) % divisor != 0 ? 1 : 0);
    if (quotient > 0xFFFFFFFFu) return false;
    *frames = static_cast<uint32_t>(quotient);
    return true;
}

// Back into the loop at its boundary: a forward loop takes off its length
// once and again while the whole part (unsigned) is at or beyond the loop
// end; a ping-pong loop reflects.
uint64_t wrap(Voice* v, uint64_t p) {
    const Sample* s = v->sample;
    const uint32_t length = static_cast<uint32_t>(s->loop_length);
    const int32_t end = s->loop_start + s->loop_length;
    if (length == 0) return p;
    if ((s->loop_mode & LOOP_FORWARD) == 0) return reference_reflect(p, &v->direction, s->loop_start, end);
    uint32_t whole = static_cast<uint32_t>(p >> 32);
    // Just short of the end of a loop from frame 0: one length back is just
    // before frame 0, not a whole part to take lengths off.
    if (s->loop_start == 0 && static_cast<int32_t>(whole) == end - 1)
        return (uint64_t{0xFFFFFFFFu} << 32) | (p & 0xFFFFFFFFu);
    whole -= length;
    // Again while still at or beyond the end: as often as that takes, at once.
    if (whole >= static_cast<uint32_t>(end)) whole -= ((whole - static_cast<uint32_t>(end)) / length + 1) * length;
    return (uint64_t{whole} << 32) | (p & 0xFFFFFFFFu);
}

bool silent_for_good(const Voice* v) {
    return v->released && v->ramp_remaining == 0 && v->left_level == 0 && v->right_level == 0 &&
           v->left_target == 0 && v->right_target == 0;
}

void end_voice(Voice* v) {
    v->sample = nullptr;
    v->position = 0;
    v->position_frac = 0;
}

void end_released(Voice* v) {
    end_voice(v);
    v->direction = VOICE_FORWARD;
}

void store(Voice* v, uint64_t p) {
    v->position = static_cast<int32_t>(p >> 32);
    v->position_frac = static_cast<uint32_t>(p);
}

void mix_voice(Voice* v, float* out, int32_t remaining) {
    if (silent_for_good(v)) return end_released(v);
    const Sample* s = v->sample;
    uint64_t p = (uint64_t{static_cast<uint32_t>(v->position)} << 32) | v->position_frac;
    const uint64_t step = (uint64_t{static_cast<uint32_t>(v->step)} << 32) | v->step_frac;
    for (int64_t passes = 3 * int64_t{remaining} + 3; passes > 0; --passes) {
        // The frames: up to the boundary where it is within the span.
        uint32_t count = static_cast<uint32_t>(remaining);
        uint32_t to_boundary = 0;
        const bool boundary = frames_to_boundary(v, p, step, &to_boundary) && to_boundary <= count;
        if (boundary) count = to_boundary;
        const uint32_t limit = count;
        // The ramp: the running one while the targets are as they were, else
        // one towards them where they differ from the levels' whole parts.
        int32_t ramp = 0;
        if (v->ramp_remaining != 0 && v->left_target == v->last_left_target &&
            v->right_target == v->last_right_target) {
            ramp = v->ramp_remaining;
        } else {
            v->last_left_target = v->left_target;
            v->last_right_target = v->right_target;
            const int32_t left_diff = v->left_target - static_cast<int32_t>(v->left_level >> 8);
            const int32_t right_diff = v->right_target - static_cast<int32_t>(v->right_level >> 8);
            v->left_ramp = left_diff ? static_cast<float>(left_diff * INV_255 * ramp_inverse) : 0.0f;
            v->right_ramp = right_diff ? static_cast<float>(right_diff * INV_255 * ramp_inverse) : 0.0f;
            if (left_diff != 0 || right_diff != 0) ramp = ramp_frames;
        }
        if (ramp > 0) {
            v->ramp_remaining = ramp;
            if (static_cast<uint32_t>(ramp) < count) count = static_cast<uint32_t>(ramp);
        }
        // The gains, each in single precision.
        const double target_left = single(v->left_target * INV_255);
        const double target_right = single(v->right_target * INV_255);
        const double level_left = single(v->left_level / 256.0 * INV_255);
        const double level_right = single(v->right_level / 256.0 * INV_255);
        // The frames: ramping at running gains from the levels; steady at
        // the targets, an odd last frame at the levels.
        double left = ramp > 0 ? level_left : target_left;
        double right = ramp > 0 ? level_right : target_right;
        for (uint32_t k = 0; k < count; ++k) {
            const bool odd_last = ramp == 0 && k == count - 1 && (count & 1) != 0;
            mix_frame(out + 2 * k, s->data, p, odd_last ? level_left : left, odd_last ? level_right : right);
            p &= ~uint64_t{1};
            p = v->direction == VOICE_FORWARD ? p + step : p - step;
            if (ramp > 0) {
                left += v->left_ramp;
                right += v->right_ramp;
            }
        }
        if (ramp > 0) {
            if (count > 0) {
                v->left_level = static_cast<uint32_t>(static_cast<int64_t>(std::nearbyint(left * 255.0 * 256.0)));
                v->right_level = static_cast<uint32_t>(static_cast<int64_t>(std::nearbyint(right * 255.0 * 256.0)));
            }
            v->ramp_remaining -= static_cast<int32_t>(count);
            if (v->ramp_remaining == 0) {
                v->left_ramp = v->right_ramp = 0.0f;
                v->left_level = static_cast<uint32_t>(v->left_target) << 8;
                v->right_level = static_cast<uint32_t>(v->right_target) << 8;
                if (silent_for_good(v)) return end_released(v);
                if (count < limit) {
                    // The ramp, not the boundary, ended the pass.
                    out += 2 * count;
                    remaining -= static_cast<int32_t>(count);
                    if (remaining > 0) continue;
                    break;
                }
            }
        }
        if (boundary) {
            if ((s->loop_mode & (LOOP_FORWARD | LOOP_PINGPONG)) == 0) return end_voice(v);
            p = wrap(v, p);
        }
        out += 2 * count;
        remaining -= static_cast<int32_t>(count);
        if (!boundary || remaining <= 0) break;
    }
    store(v, p);
}
}  // namespace

uint64_t reference_reflect(uint64_t p, int32_t* direction, int32_t start, int32_t end) {
    const uint64_t e = static_cast<uint64_t>(end) << 32;
    const uint64_t s = static_cast<uint64_t>(start) << 32;
    for (;;) {
        if (*direction == VOICE_FORWARD) {
            p = (e - p) + (e - 1);
            *direction = VOICE_BACKWARD;
            if (static_cast<int32_t>(p >> 32) >= start) return p;
        } else {
            p = (s - 1 - p) + s;
            *direction = VOICE_FORWARD;
            if (static_cast<int32_t>(p >> 32) < end) return p;
        }
    }
}

void reference_mix_voices(float* out, int32_t frame_count) {
    if (frame_count <= 0) return;
    for (int32_t i = 0; i < MIXED_VOICES; ++i)
        if (voice_table[i].sample) mix_voice(&voice_table[i], out, frame_count);
}
