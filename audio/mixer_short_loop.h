// The mixer's own way through the passes of a voice on a loop a few steps
// long, where a pass is a frame or a few: the passes as the general way
// would run them, taken in runs and their frames gathered and mixed in
// groups. Used by the mixing thread (the priming thread, then the feeder).
#pragma once
#include <cstdint>
#include <cstring>

#include "audio/mixer_gain.h"
#include "audio/mixer_loop.h"
#include "audio/mixer_render.h"
#include "voices/voice_table.h"

namespace mixer_parts {
constexpr int32_t GROUP = 128;  // frames gathered before they are mixed
// A frame's left and right gain, added as one.
using GainPair = double __attribute__((vector_size(16)));
// The ramping passes of a short loop store their levels by level_step.
static_assert(SHORT_PASS_FRAMES <= LEVEL_STEP_FRAMES);

// Passes of one frame on a ping-pong loop no longer than a step, each
// ending in a reflection, with no reflection waiting for the one before.
// From inside such a loop the estimate gives every pass one frame (the
// boundary is at most a step ahead) and every pass reflects. The voice's
// place is taken as u, unfolded: the distance it has moved from the loop
// start, as if each reflection went on past the boundary, so that u /
// length (whole lengths) counts the reflections, and the place in the loop
// is u's remainder r from the loop start moving forward (an even count) or
// from the frame at the loop end moving backward (an odd one). A frame
// moves u on by the step after the lowest bit of the place's fraction is
// cleared, which in u clears its lowest bit moving forward and sets it
// moving backward: u grows by the step, give or take a unit a frame (its
// drift). The reflections are counted without a division or a product per
// frame: u less its drift moves on by the step's whole lengths and its
// remainder `within` each frame, with a carry, and away from a boundary
// (`within` more than NEAR units from one) its count is u's and r is
// `within` plus the drift; near one, u's own count is taken by a product.
// Stops before a voice in the last 256 units before its boundary (a pass of
// 0 frames comes first) or after `most` frames (at most GROUP, so the drift
// stays below NEAR), with the voice as mix_voice would leave it. Writes the
// frames' positions into `at` and returns how many.
inline int32_t unfolded_crossings(const Loop& loop, uint64_t step, int32_t most, uint64_t* position,
                                  int32_t* direction, uint64_t* at) {
    constexpr uint64_t NEAR = 256;  // units, more than GROUP frames can drift
    const uint64_t length = whole_frames(loop.length);
    const uint32_t step_lengths = static_cast<uint32_t>(step / length);
    const uint64_t step_rest = step % length;
    // u = reflections x length + r: r is the place in the loop, from the
    // loop start moving forward, from the frame at the loop end moving
    // backward.
    uint32_t reflections = *direction == VOICE_FORWARD ? 0 : 1;
    uint64_t r = *direction == VOICE_FORWARD ? *position - loop.start : loop.end - 1 - *position;
    // u less the drift = steps_count x length + within.
    uint32_t steps_count = reflections;
    uint64_t within = r;
    uint64_t drift = 0;  // u less steps, a few units either way (mod 2^64)
    int32_t run = 0;
    for (; run < most; ++run) {
        const bool backward = (reflections & 1) != 0;
        const uint64_t place = backward ? loop.end - 1 - r : loop.start + r;
        const uint64_t distance = length - r - (backward ? 1 : 0);
        if (static_cast<int64_t>(distance) < 256) break;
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
    *direction = backward ? VOICE_BACKWARD : VOICE_FORWARD;
    return run;
}

// The buffers of one group of gathered frames: their positions, their
// gains, and the positions of a run of one-frame passes.
struct ShortPassBuffers {
    uint64_t positions[GROUP];
    double frame_gains[2 * GROUP];  // frame k's left gain at 2k, its right at 2k + 1
    uint64_t crossings[GROUP];
};

// The passes of a voice on a short loop, where the boundary is never more
// than a few steps ahead, once its ramp (if any) is set up: each exactly the
// pass mix_voice would run (frames to the boundary from the same estimate,
// the same frames at the same gains, the same level stored after a ramping
// pass, the same wrap or reflection), without the set-up of a pass that may
// start a ramp or run for hundreds of frames, and with the frames gathered
// and mixed in groups. A ramping pass mixes its frames at the running gains
// from the stored levels (stepped by level_step where its rule holds, so
// that no pass waits for the last one's rounding); a steady one, at rest
// (the targets equal the levels' whole parts), its frames in pairs at the
// target gains and an odd last one at the level gains: steady passes of
// more than one frame are taken here only while the two are the same. On a
// loop no longer than a step, runs of one-frame passes take their places
// from the unfolded position (crossing_run) and are mixed at gains straight
// from the levels. On a loop a few steps long, runs of whole passes are
// found frame by frame (frame_run). Stops before the first pass that would
// be another kind (no frame to the boundary, more than SHORT_PASS_FRAMES, or
// more than the frames left), when the passes allowed are spent, or when
// the frames run out. The record is the passes' state while they run; its
// steps work on it, and store leaves what they did in the voice. The steps
// are always inlined into mix_short_passes, so that the state stays in
// registers: out of line (as the compiler leaves a header's larger
// functions) each would take it there and back through memory.
template <bool ForwardLoop>
struct ShortPasses {
    // What the passes are given: the voice, its loop (with its inverse),
    // its sample's frames, its step, the frames to mix and the passes allowed.
    Voice* voice;
    Loop loop;
    const int16_t* data;
    uint64_t step;
    int32_t frame_count;
    int64_t passes_allowed;
    // The step as the estimate divides by it, backward, and after the first
    // advance (see later_step); the targets' gains.
    uint64_t s;
    uint64_t backward_step;
    uint64_t later;
    double target_left;
    double target_right;
    // The loop's length against the step, which tells the kinds of pass it
    // has (see the constructor).
    bool one_length;
    bool long_passes;
    uint64_t longest;
    bool by_frames;
    bool within_step;

    // Where the voice is and which way it moves. On a forward loop its
    // place is also an unfolded position, which only ever advances, less
    // whole loop lengths (folded, 32.32): each wrap works out its lengths
    // anew from the unfolded one, so no wrap waits for the last.
    uint64_t p;
    int32_t direction;
    uint64_t unfolded;
    uint64_t folded;

    // The ramp: frames still to go, the increments, the stored levels and
    // their gains (the running gains at the start of the next pass); and the
    // levels' step per frame by level_step (stepped: where its rule holds
    // for every pass the ramp has left).
    int32_t ramp;
    double left_increment;
    double right_increment;
    uint32_t left_level;
    uint32_t right_level;
    double left;
    double right;
    int32_t left_per_frame = 0;
    int32_t right_per_frame = 0;
    bool stepped;

    // The frames gathered and not yet mixed (into group_out on), the frames
    // done (gathered or mixed) and the passes taken.
    uint64_t* positions;
    double* frame_gains;
    uint64_t* crossings;
    int32_t gathered = 0;
    float* group_out;
    int32_t done = 0;
    int64_t taken = 0;

    // A loop longer than a step by 2 x NEAR units: a pass here (at most
    // SHORT_PASS_FRAMES frames f) that reaches the boundary ends less than
    // the step less 256 plus 256 f units beyond it (the estimate's frames
    // less one fall short of the distance: s (f - 1) < d), or a few units
    // short, so the wrap takes off one length and a reflection is the only
    // one (see wrap_loop: one length back from there is in the loop, or just
    // before a loop start at frame 0, where wrap_loop puts it too), and the
    // next pass starts more than NEAR units inside the loop.
    static constexpr uint64_t NEAR = 4096;  // units, more than 256 x SHORT_PASS_FRAMES

    // Whether level_step's rule holds for a ramp of `ramp` frames from
    // `level`: each of its passes starts at a level from 0 to 65,535 (the
    // levels move linearly, so the first and the last pass's tell).
    [[gnu::always_inline]] static bool in_rule(uint32_t level, int32_t per_frame, int32_t ramp) {
        const int64_t last = int64_t{level} + int64_t{per_frame} * (ramp - 1);
        return level <= LEVEL_STEP_MAX_LEVEL && last >= 0 && last <= LEVEL_STEP_MAX_LEVEL;
    }

    [[gnu::always_inline]] ShortPasses(Voice* v, const Loop& shape, const int16_t* frames, uint64_t position, uint64_t voice_step,
                float* out, int32_t count, int64_t allowed, ShortPassBuffers* buffers)
        : voice(v),
          loop(shape),
          data(frames),
          step(voice_step),
          frame_count(count),
          passes_allowed(allowed),
          s(estimate_step(voice_step)),
          backward_step(uint64_t{0} - voice_step),
          later(later_step(voice_step)),
          target_left(target_gain(v->left_target)),
          target_right(target_gain(v->right_target)),
          p(position),
          direction(v->direction),
          unfolded(position),
          folded(0),
          ramp(v->ramp_remaining),
          left_increment(v->left_ramp),
          right_increment(v->right_ramp),
          left_level(v->left_level),
          right_level(v->right_level),
          left(level_gain(v->left_level)),
          right(level_gain(v->right_level)),
          positions(buffers->positions),
          frame_gains(buffers->frame_gains),
          crossings(buffers->crossings),
          group_out(out) {
        loop.forward = ForwardLoop;
        stepped = ramp > 0 && level_step(v->left_ramp, &left_per_frame) &&
                  level_step(v->right_ramp, &right_per_frame) && in_rule(left_level, left_per_frame, ramp) &&
                  in_rule(right_level, right_per_frame, ramp);
        const uint64_t length = whole_frames(loop.length);
        one_length = length >= step + 2 * NEAR;
        // A loop longer than four steps, whose passes can be longer than
        // four frames (on a shorter one the passes take the shorter estimate).
        long_passes = length > 4 * step;
        longest = long_passes ? SHORT_PASS_FRAMES : 4;
        // On a loop longer than a step (by 2 x NEAR units) and no longer
        // than a few steps, whose passes the estimate bounds (at most
        // `longest` frames from anywhere in it), whole passes are found
        // frame by frame (frame_run). (Measured: on loops longer than four
        // steps, whose passes are longer, the pass by pass way is as fast or
        // faster; on ping-pong loops of three to four steps the frame runs
        // are 10-20 % cheaper.)
        by_frames = one_length && length <= 4 * step && (length >> 8) <= longest * s;
        // A loop no longer than a step: from inside it every pass is one
        // frame that ends beyond the boundary (crossing_run).
        within_step = length <= step;
    }

    // Whether the voice sits at rest at its targets' gains.
    [[gnu::always_inline]] bool at_targets() const { return target_left == left && target_right == right; }
    // Whether the voice is at rest at gain 0 and its targets are 0.
    [[gnu::always_inline]] bool silent() const { return ramp == 0 && left == 0 && right == 0; }

    // The frames gathered so far, mixed.
    [[gnu::always_inline]] void flush() {
        render_frames(group_out, data, positions, FrameGains{frame_gains}, gathered);
        group_out += 2 * gathered;
        gathered = 0;
    }

    // One pass's frames gathered, from p on, at the running gains (the
    // increments added after each frame while ramping: frame k's gain is
    // the pass's plus k x the increment, here that product as a running sum,
    // which is exact, since a few multiples of a single-precision value span
    // fewer than 53 bits; measured 10-15 % cheaper than the product on
    // ramping ping-pong loops a few steps long).
    [[gnu::always_inline]] void gather(int32_t frames, uint64_t delta, bool ramping) {
        const GainPair pass_gains = {left, right};
        const GainPair increments = {left_increment, right_increment};
        GainPair offsets = {0.0, 0.0};
        for (int32_t k = 0; k < frames; ++k) {
            positions[gathered] = p;
            GainPair gains = pass_gains;
            if (ramping) {
                gains = pass_gains + offsets;
                offsets += increments;
            }
            std::memcpy(frame_gains + 2 * gathered, &gains, sizeof gains);
            ++gathered;
            if constexpr (ForwardLoop) {
                unfolded = advance(unfolded, delta);
                p = unfolded - folded;
            } else {
                p = advance(p, delta);
            }
        }
    }

    // After a ramping pass of `frames` frames: the levels it stores (by
    // level_step where its rule holds), snapped to the targets at the ramp's
    // end, and the next pass's gains from them.
    [[gnu::always_inline]] void ramp_pass_done(int32_t frames) {
        if (stepped) {
            left_level += static_cast<uint32_t>(left_per_frame * frames);
            right_level += static_cast<uint32_t>(right_per_frame * frames);
        } else {
            left_level = stored_level(left + frames * left_increment);
            right_level = stored_level(right + frames * right_increment);
        }
        ramp -= frames;
        if (ramp == 0) {
            left_level = static_cast<uint32_t>(voice->left_target) << 8;
            right_level = static_cast<uint32_t>(voice->right_target) << 8;
        }
        left = level_gain(left_level);
        right = level_gain(right_level);
    }

    // The wrap or reflection at the end of a pass.
    [[gnu::always_inline]] void wrap() {
        if (one_length) {
            if constexpr (ForwardLoop) {
                p -= whole_frames(loop.length);
                unfolded = p;
                folded = 0;
            } else if (direction == VOICE_FORWARD) {
                p = (loop.end - p) + (loop.end - 1);
                direction = VOICE_BACKWARD;
            } else {
                p = (loop.start - 1 - p) + loop.start;
                direction = VOICE_FORWARD;
            }
            return;
        }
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
    }

    // On a forward loop the voice's place is taken anew from p.
    [[gnu::always_inline]] void unfold_from_here() {
        if constexpr (ForwardLoop) {
            unfolded = p;
            folded = 0;
        }
    }

    // Whole passes found frame by frame rather than pass by pass, on a loop
    // by_frames: a frame within the loop by more than NEAR units belongs to
    // the pass (the estimate counts it: its dropped bits and the cleared
    // lowest bits are fewer units than that), one beyond the boundary by
    // more than NEAR units to the next one, which starts there, wrapped or
    // reflected (once, see wrap). The frames are gathered at the gains the
    // passes give them (from each pass's level by level_step, or at rest);
    // Silent (at rest at gain 0): the frames are counted, not gathered. The
    // run keeps only whole passes: it ends where a frame comes within NEAR
    // units of the boundary, before the ramp's last frame, when the group,
    // the frames or the passes allowed are spent; it gives the frames it
    // kept and leaves the voice after them.
    template <bool Ramping, bool Silent>
    [[gnu::always_inline]] int32_t frame_run() {
        const bool forward_start = ForwardLoop || direction == VOICE_FORWARD;
        if (p < loop.start + NEAR || p >= loop.end - NEAR) return 0;
        if (Silent ? gathered > 0 : gathered > GROUP - 2 * SHORT_PASS_FRAMES) flush();
        int32_t most = GROUP - gathered < frame_count - done ? GROUP - gathered : frame_count - done;
        if (Ramping && ramp - 1 < most) most = ramp - 1;
        const int64_t most_passes = passes_allowed - taken;
        uint64_t* at = positions + gathered;
        double* at_gains = frame_gains + 2 * gathered;
        uint64_t x = p;
        int32_t pass_start = 0;
        // The gains as left-right pairs, added and stored as one.
        GainPair pass_gains = {left, right};
        const GainPair increments = {left_increment, right_increment};
        // Ramping, the increments of the pass's frames so far as a running
        // sum, (k - pass_start) x the increment exactly (see gather).
        // (Measured: 7-13 % cheaper than the product on ping-pong loops, and
        // with the gains in pairs 5-15 % on forward ones.)
        GainPair offsets = {0.0, 0.0};
        int32_t kept = 0;
        int64_t kept_passes = 0;
        uint64_t kept_x = p;
        bool kept_forward = forward_start;
        // The pass's boundary, its advance, and the sign that makes the
        // distance to the boundary positive inside the loop (0: moving
        // forward, -1 backward). A reflection at either boundary b takes a
        // position q beyond it to (b - q) + (b - 1).
        uint64_t bound = forward_start ? loop.end : loop.start;
        uint64_t other_bound = forward_start ? loop.start : loop.end;
        uint64_t delta = forward_start ? step : backward_step;
        uint64_t sign = forward_start ? 0 : ~uint64_t{0};
        for (int32_t k = 0; k < most; ++k) {
            if constexpr (!Silent) {
                at[k] = x;
                GainPair gains = pass_gains;
                if constexpr (Ramping) {
                    gains = pass_gains + offsets;
                    offsets += increments;
                }
                std::memcpy(at_gains + 2 * k, &gains, sizeof gains);
            }
            const uint64_t next = ForwardLoop ? advance(x, step) : advance(x, delta);
            const int64_t inside = ForwardLoop ? static_cast<int64_t>(loop.end - next)
                                               : static_cast<int64_t>(((bound - next) ^ sign) - sign);
            if (static_cast<uint64_t>(inside + static_cast<int64_t>(NEAR)) < 2 * NEAR) break;
            if (inside > 0) {
                x = next;
                continue;
            }
            // The pass ends with frame k.
            if (kept_passes == most_passes) break;
            ++kept_passes;
            pass_start = k + 1;
            offsets = GainPair{0.0, 0.0};
            if constexpr (ForwardLoop) {
                x = next - whole_frames(loop.length);
            } else {
                x = (bound - next) + (bound - 1);
                const uint64_t reached = bound;
                bound = other_bound;
                other_bound = reached;
                delta = uint64_t{0} - delta;
                sign = ~sign;
            }
            if constexpr (Ramping) {
                pass_gains = GainPair{level_gain(left_level + static_cast<uint32_t>(left_per_frame * pass_start)),
                                      level_gain(right_level + static_cast<uint32_t>(right_per_frame * pass_start))};
            }
            kept = pass_start;
            kept_x = x;
            kept_forward = ForwardLoop || sign == 0;
        }
        if (kept == 0) return 0;
        if constexpr (Silent) {
            group_out += 2 * kept;
        } else {
            gathered += kept;
        }
        done += kept;
        taken += kept_passes;
        p = kept_x;
        direction = kept_forward ? VOICE_FORWARD : VOICE_BACKWARD;
        if constexpr (Ramping) {
            ramp -= kept;
            left_level += static_cast<uint32_t>(left_per_frame * kept);
            right_level += static_cast<uint32_t>(right_per_frame * kept);
            left = level_gain(left_level);
            right = level_gain(right_level);
        }
        unfold_from_here();
        return kept;
    }

    // On a forward loop within a step at gain 0 only where the voice ends up
    // matters, and a frame whose place in the loop has a fraction below 2^32
    // - 256 is not in the last 256 units of the loop (see forward_crossings):
    // such frames are counted from the fractions alone, the unfolded place
    // folded once at the end. Returns the frames.
    [[gnu::always_inline]] int32_t silent_forward_crossings() {
        int32_t run = 0;
        int32_t most = frame_count - done;
        if (passes_allowed - taken < most) most = static_cast<int32_t>(passes_allowed - taken);
        if (most > 0 && loop.end - p >= 256) {
            uint64_t unfolded_at = advance(p, step);
            run = 1;
            while (run < most && static_cast<uint32_t>(unfolded_at) < 0xFFFFFF00u) {
                unfolded_at += later;
                ++run;
            }
            const uint32_t beyond_start = static_cast<uint32_t>(whole_part(unfolded_at) - loop.start_frame);
            const uint32_t whole = beyond_start - lengths_in<false>(loop, beyond_start) * loop.length;
            p = fixed(loop.start_frame + static_cast<int32_t>(whole), static_cast<uint32_t>(unfolded_at));
        }
        return run;
    }

    // On a forward loop within a step the estimate gives every pass from
    // inside the loop one frame (the boundary is at most a loop length, so
    // at most a step, ahead) and its advance takes the voice past the loop
    // end, where the wrap takes off whole lengths until it is back inside:
    // the place in the loop of the unfolded position, which grows by the
    // step. A voice in the last 256 units of the loop takes a pass of 0
    // frames first; the run stops before it. (After the first advance every
    // one adds `later`, so no frame's place waits for the one before.)
    // Writes the frames' positions into crossings and returns how many.
    [[gnu::always_inline]] int32_t forward_crossings(int32_t most) {
        int32_t run = 0;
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
        return run;
    }

    // On a loop no longer than a step, from inside it: a run of one-frame
    // passes that each end at the boundary, the gains straight from the
    // levels (each pass stores its level by level_step, or none moves), the
    // positions as the passes leave them. The run ends before a pass of
    // another kind, at the ramp's end and when the frames or passes run
    // out. Returns its frames, 0 where it has none.
    [[gnu::always_inline]] int32_t crossing_run() {
        if (!(within_step && (ramp == 0 || stepped) &&
              (direction == VOICE_FORWARD || (!ForwardLoop && direction == VOICE_BACKWARD)) && p >= loop.start &&
              p < loop.end))
            return 0;
        int32_t most = frame_count - done < GROUP ? frame_count - done : GROUP;
        if (passes_allowed - taken < most) most = static_cast<int32_t>(passes_allowed - taken);
        if (ramp > 0 && ramp < most) most = ramp;
        int32_t run = 0;
        const bool at_gain_0 = silent();
        if (ForwardLoop && at_gain_0) {
            run = silent_forward_crossings();
        } else if constexpr (ForwardLoop) {
            run = forward_crossings(most);
        } else {
            run = unfolded_crossings(loop, step, most, &p, &direction, crossings);
        }
        if (run == 0) return 0;
        flush();
        if (at_gain_0) {
            // Frames at gain 0 add nothing.
        } else if (ramp > 0) {
            render_frames(group_out, data, crossings,
                          LevelGains{static_cast<double>(left_level), static_cast<double>(left_per_frame),
                                     static_cast<double>(right_level), static_cast<double>(right_per_frame)},
                          run);
        } else {
            render_frames(group_out, data, crossings, SteadyGains{left, right}, run);
        }
        group_out += 2 * run;
        done += run;
        taken += run;
        if (ramp > 0) ramp_pass_done(run);  // passes of one frame each, by level_step
        unfold_from_here();
        return run;
    }

    // The frames and passes to the boundary ahead when it is within `most`
    // estimate steps s, as a pass of this way has them; 0 frames when it is
    // not (or within 256 units, where a pass of 0 frames comes first).
    [[gnu::always_inline]] int32_t pass_estimate(bool ahead, uint64_t most, bool long_estimate) const {
        const int64_t distance = ahead ? static_cast<int64_t>(loop.end - p) : static_cast<int64_t>(p - loop.start);
        const uint64_t d = static_cast<uint64_t>(distance) >> 8;
        if (distance < 256 || d > most) return 0;
        return long_estimate ? pass_frames<SHORT_PASS_FRAMES>(d, s) : pass_frames<4>(d, s);
    }

    // The passes that come most often, up to the boundary: ramping ones of
    // up to SHORT_PASS_FRAMES frames (their levels by level_step), and
    // steady ones of one frame at the level gains or of up to
    // SHORT_PASS_FRAMES while the target gains are the same. A wrap or
    // reflection never puts a voice beyond the loop end. One loop for each
    // kind, so that neither tests the other's case. Passes of up to four
    // frames, as loops of up to four steps have them, take the shorter
    // estimate. True when the ramp ended (steady from there on).
    template <bool Ramping>
    [[gnu::always_inline]] bool run_passes() {
        const uint64_t most = Ramping || at_targets() ? longest * s : s;
        // One pass where the frame runs take the next ones.
        const int64_t cap = by_frames && taken < passes_allowed ? taken + 1 : passes_allowed;
        while (taken < cap) {
            const bool ahead = ForwardLoop || direction == VOICE_FORWARD;
            const int32_t estimate = pass_estimate(ahead, most, long_passes);
            if (estimate == 0 || estimate > frame_count - done) break;
            // A ramping pass ends at the ramp's end at the latest.
            const int32_t frames = Ramping && ramp < estimate ? ramp : estimate;
            if (gathered + frames > GROUP) flush();
            ++taken;
            done += frames;
            const uint64_t delta = ahead ? step : backward_step;
            gather(frames, delta, Ramping);
            if constexpr (Ramping) ramp_pass_done(frames);
            // A pass that the ramp's end cut short does not reach the boundary.
            if (frames == estimate) wrap();
            if (Ramping && ramp == 0) return true;
        }
        return false;
    }

    // One pass of up to SHORT_PASS_FRAMES frames of any kind this way takes;
    // false where the next pass is of another kind (or the frames or passes
    // allowed are spent).
    [[gnu::always_inline]] bool one_pass() {
        if (taken == passes_allowed) return false;
        const bool forward = ForwardLoop || direction == VOICE_FORWARD;
        if (forward && whole_part(p) > loop.end_frame) return false;  // heading for the sample end
        const int32_t estimate = pass_estimate(forward, SHORT_PASS_FRAMES * s, true);
        if (estimate == 0 || estimate > frame_count - done) return false;
        int32_t frames = estimate;
        const bool ramping = ramp > 0;
        if (ramping) {
            if (ramp < frames) frames = ramp;
        } else if (estimate > 1 && !at_targets()) {
            return false;
        }
        if (gathered + frames > GROUP) flush();
        ++taken;
        const uint64_t delta = forward ? step : backward_step;
        if (!ramping && target_left == 0 && target_right == 0 && left == 0 && right == 0) {
            // At gain 0 only the position moves.
            if (gathered > 0) flush();
            group_out += 2 * frames;
            unfolded = position_after(unfolded, delta, frames);
            p = position_after(p, delta, frames);
        } else {
            gather(frames, delta, ramping);
        }
        if (ramping) ramp_pass_done(frames);
        done += frames;
        // A pass that the ramp's end cut short does not reach the boundary.
        if (frames == estimate) wrap();
        return true;
    }

    // The passes, each by the first way that takes it, until one that none
    // takes, or the frames or passes allowed are spent.
    [[gnu::always_inline]] void run() {
        while (taken < passes_allowed) {
            // A released voice down to gain 0 is ended by mix_voice_passes.
            if (silent() && voice->released) break;
            if (crossing_run() > 0) {
                if (done == frame_count) break;
                continue;
            }
            if (by_frames && (ramp > 0 ? stepped : at_targets())) {
                const int32_t frames = ramp > 0                  ? frame_run<true, false>()
                                       : left == 0 && right == 0 ? frame_run<false, true>()
                                                                 : frame_run<false, false>();
                if (frames > 0) {
                    if (done == frame_count) break;
                    continue;
                }
            }
            if ((ramp == 0 ? !(target_left == 0 && target_right == 0 && left == 0 && right == 0) : stepped) &&
                !(direction == VOICE_FORWARD && whole_part(p) > loop.end_frame)) {
                if (ramp > 0 ? run_passes<true>() : run_passes<false>()) continue;
            }
            if (!one_pass()) break;
        }
        flush();
    }

    // What the passes left, in the voice and its position; the passes
    // counted.
    [[gnu::always_inline]] void store(uint64_t* position, int64_t* passes) const {
        if (taken > 0) {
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
    }
};

// The passes of a voice on a short loop (see ShortPasses), from *position;
// returns the frames mixed and adds the passes taken to *passes.
template <bool ForwardLoop>
int32_t mix_short_passes(Voice* voice, const Loop& shape, const int16_t* data, uint64_t* position, uint64_t step,
                         float* out, int32_t frame_count, int64_t passes_allowed, int64_t* passes) {
    if (ForwardLoop && voice->direction != VOICE_FORWARD) return 0;
    ShortPassBuffers buffers;
    ShortPasses<ForwardLoop> passes_now(voice, shape, data, *position, step, out, frame_count, passes_allowed,
                                        &buffers);
    passes_now.run();
    passes_now.store(position, passes);
    return passes_now.done;
}
}  // namespace mixer_parts
