// The voice mixer. Each voice is rendered in passes: a pass never crosses the
// voice's next loop or sample boundary nor the end of a volume ramp, so that
// within a pass the gains move linearly (or not at all) and no boundary test
// is needed per frame. A wrap or a run of reflections lands in one step
// however many loop lengths it spans, and the short passes of a loop only a
// few steps long run in a loop of their own, so a voice costs about the same
// per frame whatever its loop and step. A voice that a twin switch released
// ends as soon as its ramp is down to gain 0 (nothing can raise it again);
// one that its channel holds at gain 0 goes on moving, its frames counted,
// not mixed. Priming thread, then the feeder thread alone.
#include "audio/mixer.h"

#include <cmath>
#include <cstring>
#include <type_traits>

#include "audio/mixer_gain.h"
#include "audio/mixer_loop.h"
#include "audio/mixer_render.h"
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
// (Unused where the short loops' own way is left out.)
[[maybe_unused]] inline int32_t unfolded_crossings(const Loop& loop, uint64_t step, int32_t most,
                                                   uint64_t* position, int32_t* direction, uint64_t* at) {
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
// from the unfolded position (unfolded_crossings, and its forward kin below)
// and are mixed at gains straight from the levels. Stops before the first pass
// that would be another kind (no frame to the boundary, more than
// SHORT_PASS_FRAMES, or more than the frames left), when the passes
// allowed are spent, or when the frames run out; returns the frames mixed
// and counts the passes. On a loop a few steps long, runs of whole passes
// are found frame by frame (frame_run below).
template <bool ForwardLoop>
int32_t mix_short_passes(Voice* voice, const Loop& shape, const int16_t* data, uint64_t* position, uint64_t step,
                         float* out, int32_t frame_count, int64_t passes_allowed, int64_t* passes) {
    Loop loop = shape;
    loop.forward = ForwardLoop;
    const double target_left = target_gain(voice->left_target);
    const double target_right = target_gain(voice->right_target);
    const uint64_t s = estimate_step(step);
    const uint64_t backward_step = uint64_t{0} - step;
    uint64_t p = *position;
    int32_t direction = voice->direction;
    if (ForwardLoop && direction != VOICE_FORWARD) return 0;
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
    double frame_gains[2 * GROUP];  // frame k's left gain at 2k, its right at 2k + 1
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
        render_frames(group_out, data, positions, FrameGains{frame_gains}, gathered);
        group_out += 2 * gathered;
        gathered = 0;
    };
    // One pass's frames gathered, from p on, at the running gains (the
    // increments added after each frame while ramping: frame k's gain is
    // the pass's plus k x the increment, here that product as a running sum,
    // which is exact, since a few multiples of a single-precision value span
    // fewer than 53 bits; measured 10-15 % cheaper than the product on
    // ramping ping-pong loops a few steps long).
    const auto gather = [&](int32_t frames, uint64_t delta, bool ramping) {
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
    };
    // After a ramping pass of `frames` frames: the levels it stores (by
    // level_step where its rule holds), snapped to the targets at the ramp's
    // end, and the next pass's gains from them.
    const auto ramp_pass_done = [&](int32_t frames) {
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
    };
    // A loop longer than a step by 2 x NEAR units: a pass here (at most
    // SHORT_PASS_FRAMES frames f) that reaches the boundary ends less than
    // the step less 256 plus 256 f units beyond it (the estimate's frames
    // less one fall short of the distance: s (f - 1) < d), or a few units
    // short, so the wrap takes off one length and a reflection is the only
    // one (see wrap_loop: one length back from there is in the loop, or just
    // before a loop start at frame 0, where wrap_loop puts it too), and the
    // next pass starts more than NEAR units inside the loop.
    constexpr uint64_t NEAR = 4096;  // units, more than 256 x SHORT_PASS_FRAMES
    const bool one_length = whole_frames(loop.length) >= step + 2 * NEAR;
    // A loop longer than four steps, whose passes can be longer than four
    // frames (on a shorter one the passes below take the shorter estimate).
    const bool long_passes = whole_frames(loop.length) > 4 * step;
    // The wrap or reflection at the end of a pass.
    auto wrap = [&] {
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
    };
    // On a loop longer than a step (by 2 x NEAR units) and no longer than a
    // few steps, whose passes the estimate bounds (at most `longest` frames
    // from anywhere in it), whole passes found frame by frame rather than
    // pass by pass: a frame within the loop by more than NEAR units belongs
    // to the pass (the estimate counts it: its dropped bits and the cleared
    // lowest bits are fewer units than that), one beyond the boundary by
    // more than NEAR units to the next one, which starts there, wrapped or
    // reflected (once, see wrap). The
    // frames are gathered at the gains the passes give them (from each pass's
    // level by level_step, or at rest). The run keeps only whole passes: it
    // ends where a frame comes within NEAR units of the boundary, before
    // the ramp's last frame, when the group, the frames or the passes allowed
    // are spent; it gives the frames it kept and leaves the voice after them.
    const uint64_t longest = long_passes ? SHORT_PASS_FRAMES : 4;
    // (Measured: on loops longer than four steps, whose passes are longer,
    // the pass by pass way is as fast or faster; on ping-pong loops of three
    // to four steps the frame runs are 10-20 % cheaper.)
    const bool by_frames = one_length && whole_frames(loop.length) <= 4 * step &&
                           (whole_frames(loop.length) >> 8) <= longest * s;
    // Silent (at rest at gain 0): the frames are counted, not gathered.
    const auto frame_run = [&](auto ramping_kind, auto silent_kind) -> int32_t {
        constexpr bool ramping = decltype(ramping_kind)::value;
        constexpr bool silent = decltype(silent_kind)::value;
        const bool forward_start = ForwardLoop || direction == VOICE_FORWARD;
        if (p < loop.start + NEAR || p >= loop.end - NEAR) return 0;
        if (silent ? gathered > 0 : gathered > GROUP - 2 * SHORT_PASS_FRAMES) flush();
        int32_t most = GROUP - gathered < frame_count - done ? GROUP - gathered : frame_count - done;
        if (ramping && ramp - 1 < most) most = ramp - 1;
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
            if constexpr (!silent) {
                at[k] = x;
                GainPair gains = pass_gains;
                if constexpr (ramping) {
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
            if constexpr (ramping) {
                pass_gains = GainPair{level_gain(left_level + static_cast<uint32_t>(left_per_frame * pass_start)),
                                      level_gain(right_level + static_cast<uint32_t>(right_per_frame * pass_start))};
            }
            kept = pass_start;
            kept_x = x;
            kept_forward = ForwardLoop || sign == 0;
        }
        if (kept == 0) return 0;
        if constexpr (silent) {
            group_out += 2 * kept;
        } else {
            gathered += kept;
        }
        done += kept;
        taken += kept_passes;
        p = kept_x;
        direction = kept_forward ? VOICE_FORWARD : VOICE_BACKWARD;
        if constexpr (ramping) {
            ramp -= kept;
            left_level += static_cast<uint32_t>(left_per_frame * kept);
            right_level += static_cast<uint32_t>(right_per_frame * kept);
            left = level_gain(left_level);
            right = level_gain(right_level);
        }
        if constexpr (ForwardLoop) {
            unfolded = p;
            folded = 0;
        }
        return kept;
    };
    const uint64_t later = later_step(step);
    // A loop no longer than a step: from inside it every pass is one frame
    // that ends beyond the boundary (see the runs below).
    const bool within_step = whole_frames(loop.length) <= step;
    uint64_t crossings[GROUP];
    while (taken < passes_allowed) {
        // A released voice down to gain 0 is ended by mix_voice_passes.
        if (ramp == 0 && left == 0 && right == 0 && voice->released) break;
        if (within_step && (ramp == 0 || stepped) && (direction == VOICE_FORWARD || (!ForwardLoop && direction == VOICE_BACKWARD)) &&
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
            const bool silent = ramp == 0 && left == 0 && right == 0;
            if (ForwardLoop && silent) {
                // At gain 0 only where the voice ends up matters, and a
                // frame whose place in the loop has a fraction below 2^32 -
                // 256 is not in the last 256 units of the loop (see below):
                // such frames are counted from the fractions alone, the
                // unfolded place folded once at the end.
                int32_t most_silent = frame_count - done;
                if (passes_allowed - taken < most_silent) most_silent = static_cast<int32_t>(passes_allowed - taken);
                if (most_silent > 0 && loop.end - p >= 256) {
                    uint64_t unfolded_at = advance(p, step);
                    run = 1;
                    while (run < most_silent && static_cast<uint32_t>(unfolded_at) < 0xFFFFFF00u) {
                        unfolded_at += later;
                        ++run;
                    }
                    const uint32_t beyond_start = static_cast<uint32_t>(whole_part(unfolded_at) - loop.start_frame);
                    const uint32_t whole = beyond_start - lengths_in<false>(loop, beyond_start) * loop.length;
                    p = fixed(loop.start_frame + static_cast<int32_t>(whole), static_cast<uint32_t>(unfolded_at));
                }
            } else if constexpr (ForwardLoop) {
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
                if (silent) {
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
                if constexpr (ForwardLoop) {
                    unfolded = p;
                    folded = 0;
                }
                if (done == frame_count) break;
                continue;
            }
        }
        if (by_frames && (ramp > 0 ? stepped : target_left == left && target_right == right)) {
            const int32_t run = ramp > 0                  ? frame_run(std::true_type{}, std::false_type{})
                                : left == 0 && right == 0 ? frame_run(std::false_type{}, std::true_type{})
                                                          : frame_run(std::false_type{}, std::false_type{});
            if (run > 0) {
                if (done == frame_count) break;
                continue;
            }
        }
        if ((ramp == 0 ? !(target_left == 0 && target_right == 0 && left == 0 && right == 0) : stepped) &&
            !(direction == VOICE_FORWARD && whole_part(p) > loop.end_frame)) {
            // The passes that come most often, up to the boundary: ramping
            // ones of up to SHORT_PASS_FRAMES frames (their levels by
            // level_step), and steady ones of one frame at the level gains or
            // of up to SHORT_PASS_FRAMES while the target gains are the same.
            // A wrap or reflection never puts a voice beyond the loop end.
            // One loop for each kind, so that neither tests the other's case.
            // Passes of up to four frames, as loops of up to four steps have
            // them, take the shorter estimate.
            const auto run_passes = [&](auto ramping_kind) {
                constexpr bool ramping = decltype(ramping_kind)::value;
                const uint64_t most = ramping || (target_left == left && target_right == right) ? longest * s : s;
                // One pass where the frame runs above take the next ones.
                const int64_t cap = by_frames && taken < passes_allowed ? taken + 1 : passes_allowed;
                while (taken < cap) {
                    const bool ahead = ForwardLoop || direction == VOICE_FORWARD;
                    const int64_t distance =
                        ahead ? static_cast<int64_t>(loop.end - p) : static_cast<int64_t>(p - loop.start);
                    const uint64_t d = static_cast<uint64_t>(distance) >> 8;
                    if (distance < 256 || d > most) break;
                    const int32_t estimate =
                        long_passes ? pass_frames<SHORT_PASS_FRAMES>(d, s) : pass_frames<4>(d, s);
                    if (estimate > frame_count - done) break;
                    // A ramping pass ends at the ramp's end at the latest.
                    const int32_t frames = ramping && ramp < estimate ? ramp : estimate;
                    if (gathered + frames > GROUP) flush();
                    ++taken;
                    done += frames;
                    const uint64_t delta = ahead ? step : backward_step;
                    gather(frames, delta, ramping);
                    if constexpr (ramping) ramp_pass_done(frames);
                    // A pass that the ramp's end cut short does not reach the boundary.
                    if (frames == estimate) wrap();
                    if (ramping && ramp == 0) return true;  // steady from here on
                }
                return false;
            };
            if (ramp > 0 ? run_passes(std::true_type{}) : run_passes(std::false_type{})) continue;
        }
        if (taken == passes_allowed) break;
        const bool forward = ForwardLoop || direction == VOICE_FORWARD;
        if (forward && whole_part(p) > loop.end_frame) break;  // heading for the sample end
        const int64_t distance = forward ? static_cast<int64_t>(loop.end - p) : static_cast<int64_t>(p - loop.start);
        const uint64_t d = static_cast<uint64_t>(distance) >> 8;
        if (distance < 256 || d > SHORT_PASS_FRAMES * s) break;
        const int32_t estimate = pass_frames<SHORT_PASS_FRAMES>(d, s);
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
    }
    flush();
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
        if (frames_to_boundary<ShortLoop>(distance, step, &estimate) && estimate <= count) {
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
                left_increment = ramp_increment(left_diff, ramp_inverse);
                ramp_length = ramp_frames;
            }
            if (right_diff != 0) {
                right_increment = ramp_increment(right_diff, ramp_inverse);
                ramp_length = ramp_frames;
            }
            voice->left_ramp = left_increment;
            voice->right_ramp = right_increment;
        }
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
