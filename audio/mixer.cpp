// The voice mixer. Each voice is rendered in passes: a pass never crosses the
// voice's next loop or sample boundary nor the end of a volume ramp, so that
// within a pass the gains move linearly (or not at all) and no boundary test
// is needed per frame. A wrap or a run of reflections lands in one step
// however many loop lengths it spans, and the short passes of a loop only a
// few steps long run in a loop of their own (audio/mixer_short_loop.h), so a
// voice costs about the same per frame whatever its loop and step. A voice
// that a twin switch released ends as soon as its ramp is down to gain 0
// (nothing can raise it again); one that its channel holds at gain 0 goes on
// moving, its frames counted, not mixed. Priming thread, then the feeder
// thread alone.
#include "audio/mixer.h"

#include "audio/mixer_gain.h"
#include "audio/mixer_loop.h"
#include "audio/mixer_render.h"
#include "audio/mixer_short_loop.h"
#include "voices/voice_table.h"

int32_t ramp_frames;
float ramp_inverse;
MixerStats mixer_stats;

void set_ramp_frames(int32_t frames) {
    if (frames < 1) frames = 1;
    ramp_frames = frames;
    ramp_inverse = 1.0f / static_cast<float>(frames);
}

namespace {
using namespace mixer_parts;

// A voice that a twin switch released, with its ramp down to gain 0: no
// channel can raise it again, and whatever it would still play is silence.
inline bool silent_for_good(const Voice* voice) {
    return voice->released && voice->ramp_remaining == 0 && (voice->left_level | voice->right_level) == 0 &&
           (voice->left_target | voice->right_target) == 0;
}

// The voice's note is over: it is skipped from now on.
inline void end_voice(Voice* voice) {
    voice->sample = nullptr;
    voice->position = 0;
    voice->position_frac = 0;
}

// A released voice ended where it fell silent: moving forward, as a note
// would start it (the short-loop way may take its last reflection before
// it ends, the general one after; nothing reads it from here on).
inline void end_released(Voice* voice) {
    end_voice(voice);
    voice->direction = VOICE_FORWARD;
}

// wrap_loop inlined, for the passes of ordinary voices (the compiler leaves
// it out of line, a call and the pass state's registers at every wrap).
[[gnu::flatten]] uint64_t wrap_inline(const Loop& loop, int32_t* direction, uint64_t p) {
    return wrap_loop<false>(loop, direction, p);
}

// The distance (32.32) from p to the boundary the voice is heading for: the
// loop end moving forward (the sample end once beyond it), the loop start
// moving backward.
[[gnu::always_inline]] inline uint64_t boundary_distance(const Sample* sample, int32_t loop_end, bool forward,
                                                         uint64_t p) {
    uint64_t distance;
    if (forward) {
        const int64_t target = whole_part(p) > loop_end ? static_cast<int64_t>(sample->length) : loop_end;
        distance = whole_frames(target) - p;
    } else {
        distance = p - whole_frames(sample->loop_start);
    }
    // A pass that the end of a ramp or of the call cut short can leave the
    // voice just beyond its boundary: the estimate may count one frame more
    // than the voice needs, and moving backward the cleared lowest bits take
    // it further. It is at its boundary, then, not 2^24 frames away (which
    // let it run on past the sample for ever).
    if (static_cast<int64_t>(distance) < 0) distance = 0;
    return distance;
}

// A pass's ramp: its frames (0: none) and per-frame increments.
struct PassRamp {
    int32_t length;
    float left_increment;
    float right_increment;
};

// The running ramp continued while the targets are as they were when it
// started; else a new one towards the targets from the levels' whole parts
// (ramp_frames long where either side differs), its increments stored in
// the voice. The caller stores the length.
[[gnu::always_inline]] inline PassRamp pass_ramp(Voice* voice) {
    if (voice->ramp_remaining != 0 && voice->left_target == voice->last_left_target &&
        voice->right_target == voice->last_right_target)
        return PassRamp{voice->ramp_remaining, voice->left_ramp, voice->right_ramp};
    PassRamp ramp{0, 0.0f, 0.0f};
    voice->last_left_target = voice->left_target;
    voice->last_right_target = voice->right_target;
    const int32_t left_diff = voice->left_target - static_cast<int32_t>(voice->left_level >> 8);
    const int32_t right_diff = voice->right_target - static_cast<int32_t>(voice->right_level >> 8);
    if (left_diff != 0) {
        ramp.left_increment = ramp_increment(left_diff, ramp_inverse);
        ramp.length = ramp_frames;
    }
    if (right_diff != 0) {
        ramp.right_increment = ramp_increment(right_diff, ramp_inverse);
        ramp.length = ramp_frames;
    }
    voice->left_ramp = ramp.left_increment;
    voice->right_ramp = ramp.right_increment;
    return ramp;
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
// ShortLoop: the voice's loop is within a few steps (see mix_voice), and its
// passes go through mix_short_passes wherever they can. The passes of every
// other voice are compiled without that way, so that the short loops cost
// them nothing: their pass state stays in registers, and the loop for the
// wrap, which divides, is made only at a wrap.
template <bool ShortLoop>
void mix_voice_passes(Voice* voice, float* out, int32_t frame_count) {
    const Sample* sample = voice->sample;
    const int16_t* data = sample->data;
    const int32_t loop_end = sample->loop_start + sample->loop_length;
    int32_t remaining = frame_count;
    uint64_t p = fixed(voice->position, voice->position_frac);
    const uint64_t step = fixed(voice->step, voice->step_frac);
    const int64_t budget = 3 * static_cast<int64_t>(frame_count) + 3;
    int64_t passes = 0;
    const bool looped = ShortLoop || is_looped(sample);
    // The short loop with its inverse (a division, once per call): its
    // passes are many.
    Loop short_shape{};
    if constexpr (ShortLoop) short_shape = loop_of(sample, true);
    for (;;) {
        if (passes == budget) {
            ++mixer_stats.stalls;
            break;
        }
        if constexpr (ShortLoop) {
            // Its passes are many: a released voice ends as soon as it is silent.
            if (silent_for_good(voice)) {
                end_released(voice);
                mixer_stats.passes += static_cast<uint64_t>(passes);
                return;
            }
            // A running ramp with its targets as they were, or a voice at rest.
            if (voice->ramp_remaining != 0
                    ? voice->left_target == voice->last_left_target && voice->right_target == voice->last_right_target
                    : voice->left_target == static_cast<int32_t>(voice->left_level >> 8) &&
                          voice->right_target == static_cast<int32_t>(voice->right_level >> 8)) {
                const int64_t allowed = budget - passes;
                const int32_t done =
                    short_shape.forward
                        ? mix_short_passes<true>(voice, short_shape, data, &p, step, out, remaining, allowed, &passes)
                        : mix_short_passes<false>(voice, short_shape, data, &p, step, out, remaining, allowed, &passes);
                if (done > 0) {
                    out += 2 * done;
                    remaining -= done;
                    if (remaining <= 0 && !silent_for_good(voice)) break;  // (else it ends above)
                    continue;
                }
            }
        }
        ++passes;
        // 1-2. The pass's frames: at most up to the boundary ahead.
        const bool forward = voice->direction == VOICE_FORWARD;
        uint32_t count = static_cast<uint32_t>(remaining);
        bool boundary = false;
        const uint64_t distance = boundary_distance(sample, loop_end, forward, p);
        uint32_t estimate;
        if (frames_to_boundary<ShortLoop>(distance, step, &estimate) && estimate <= count) {
            count = estimate;
            boundary = true;
        }
        const uint32_t limit = count;

        // 4. Ramp set-up: continue the running ramp, or start one towards changed targets.
        const PassRamp ramp = pass_ramp(voice);
        const int32_t ramp_length = ramp.length;
        const float left_increment = ramp.left_increment;
        const float right_increment = ramp.right_increment;
        if (ramp_length > 0) {
            voice->ramp_remaining = ramp_length;
            if (static_cast<uint32_t>(ramp_length) < count) count = static_cast<uint32_t>(ramp_length);
        }

        // 5. Gains, each rounded to single precision (held so, they widen
        // only where a pass mixes them).
        const float target_left = static_cast<float>(target_gain(voice->left_target));
        const float target_right = static_cast<float>(target_gain(voice->right_target));
        const float level_left = static_cast<float>(level_gain(voice->left_level));
        const float level_right = static_cast<float>(level_gain(voice->right_level));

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
                voice->left_level = stored_level(left);
                voice->right_level = stored_level(right);
            }
            voice->ramp_remaining -= frames;
            if (voice->ramp_remaining == 0) {
                voice->left_ramp = 0.0f;
                voice->right_ramp = 0.0f;
                voice->left_level = static_cast<uint32_t>(voice->left_target) << 8;
                voice->right_level = static_cast<uint32_t>(voice->right_target) << 8;
                if (silent_for_good(voice)) {
                    end_released(voice);
                    mixer_stats.passes += static_cast<uint64_t>(passes);
                    return;
                }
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
                p = ShortLoop ? wrap_loop<false>(short_shape, &voice->direction, p)
                              : wrap_inline(loop_of(sample, false), &voice->direction, p);
            } else {
                end_voice(voice);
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

// Out of the way of the other voices' passes.
[[gnu::noinline]] void mix_short_loop_voice(Voice* voice, float* out, int32_t frame_count) {
    mix_voice_passes<SPEED_WAYS>(voice, out, frame_count);
}

void mix_voice(Voice* voice, float* out, int32_t frame_count, ShortLoopWay way) {
    if (silent_for_good(voice)) {
        end_released(voice);
        return;
    }
    const Sample* sample = voice->sample;
    // A loop within a few steps, where passes are a frame or a few long:
    // 1 <= length and length x 2^24 <= 8 x the estimate's step.
    if (SPEED_WAYS && way == SHORT_LOOPS_OWN_WAY && is_looped(sample) &&
        static_cast<uint32_t>(sample->loop_length) - 1 < (estimate_step(fixed(voice->step, voice->step_frac)) >> 21)) {
        mix_short_loop_voice(voice, out, frame_count);
        return;
    }
    mix_voice_passes<false>(voice, out, frame_count);
}
}  // namespace

void mix_voices(float* out, int32_t frame_count, ShortLoopWay way) {
    if (frame_count <= 0) return;
    for (int32_t i = 0; i < MIXED_VOICES; ++i) {
        Voice* voice = &voice_table[i];
        if (voice->sample) mix_voice(voice, out, frame_count, way);
    }
}
