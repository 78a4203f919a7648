// The mixer case of arbitrary bytes. One thread.
#include "tests/audio/fuzz/mixer_case.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "audio/mixer.h"
#include "tests/audio/reference_mixer.h"
#include "voices/voice_table.h"

namespace {
constexpr uint32_t MAX_LENGTH = 8191;
constexpr int32_t MAX_SPAN = 1024;
constexpr int32_t MAX_CALLS = 4;
constexpr size_t RELEASE_BYTE = 64;

// Little-endian fields from the input; zeros once it is used up.
struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at;
    // The first byte taken is the lowest: 0x34 then 0x12 gives 0x1234. The position moves on even
    // past the end, so short input still decodes fully. The order of the take calls is the input
    // format; an added or moved call changes what stored inputs mean.
    uint64_t take(int bytes) {
        uint64_t value = 0;
        for (int i = 0; i < bytes; ++i) {
            const uint64_t byte = at < size ? data[at] : 0;
            ++at;
            value |= byte << (8 * i);
        }
        return value;
    }
};

// Pseudo-random frames, made once: a sample is a stretch of them.
const int16_t* noise() {
    static std::vector<int16_t> frames = [] {
        // The largest offset, 8191, plus the longest copy, 8191 + 2 frames, ends at 16384, within
        // these 16386 frames. The fixed seed keeps digests repeatable.
        std::vector<int16_t> f(2 * (MAX_LENGTH + 2));
        uint32_t seed = 1;
        for (int16_t& value : f) {
            seed = seed * 1103515245u + 12345u;
            value = static_cast<int16_t>(seed >> 16);
        }
        return f;
    }();
    return frames.data();
}

// The loop as the loader normalises it (loop inside the sample, an empty
// loop is none) and the guard frame it writes.
void set_loop(Sample* sample, uint8_t kind, uint32_t start, uint32_t length) {
    sample->loop_mode = kind == 1 ? LOOP_FORWARD : kind == 2 ? LOOP_PINGPONG : LOOP_NONE;
    if (sample->loop_mode == LOOP_NONE) {
        start = 0;
        length = sample->length;
    }
    // The sum is widened so that it cannot wrap. With 100 frames, start 80 and length 50 become 80
    // and 20; start 150 becomes 100 with length 0, which the next step turns into no loop.
    if (uint64_t{start} + length > sample->length) {
        if (start > sample->length) start = sample->length;
        length = sample->length - start;
    }
    if (length == 0) {
        start = 0;
        length = sample->length;
        sample->loop_mode = LOOP_NONE;
    }
    sample->loop_start = static_cast<int32_t>(start);
    sample->loop_length = static_cast<int32_t>(length);
    if (!sample->data) return;
    // At most the sample's length, so the guard write stays inside the two extra frames. A loop
    // that ends earlier has the sample's own frame at that index overwritten.
    const uint32_t end = start + length;
    if (sample->loop_mode == LOOP_PINGPONG) sample->data[end] = sample->data[end - 1];
    if (sample->loop_mode == LOOP_FORWARD) sample->data[end] = sample->data[start];
}
void fold(uint64_t* digest, const void* bytes, size_t count) {
    const uint8_t* b = static_cast<const uint8_t*>(bytes);
    for (size_t i = 0; i < count; ++i) *digest = (*digest ^ b[i]) * 0x100000001B3ull;
}

void fold_state(uint64_t* digest, const Voice& v) {
    const int32_t fields[] = {v.position,        static_cast<int32_t>(v.position_frac),
                              v.direction,       static_cast<int32_t>(v.left_level),
                              static_cast<int32_t>(v.right_level), v.ramp_remaining,
                              v.last_left_target, v.last_right_target,
                              v.sample != nullptr};
    fold(digest, fields, sizeof fields);
    fold(digest, &v.left_ramp, sizeof v.left_ramp);
    fold(digest, &v.right_ramp, sizeof v.right_ramp);
}
// What a case gave: every call's frames and the voice after each call.
struct Played {
    std::vector<float> frames;
    std::vector<Voice> states;
};

// The ways a case is mixed.
void mix_own_way(float* out, int32_t frames) { mix_voices(out, frames, SHORT_LOOPS_OWN_WAY); }
void mix_general_way(float* out, int32_t frames) { mix_voices(out, frames, SHORT_LOOPS_GENERAL_WAY); }
using MixWay = void (*)(float* out, int32_t frames);

const char* play_mixer_case(const uint8_t* data, size_t size, MixWay mix, uint64_t* digest, Played* played) {
    Reader in{data, size, 0};
    set_ramp_frames(ramp_frames_for(44100));
    Sample sample{};
    sample.length = static_cast<uint32_t>(in.take(2)) & MAX_LENGTH;
    const uint8_t kind = static_cast<uint8_t>(in.take(1) % 3);
    const uint32_t loop_start = static_cast<uint32_t>(in.take(2));
    const uint32_t loop_length = static_cast<uint32_t>(in.take(2));
    // The frames, the guard and the one frame read after it; nothing more.
    std::vector<int16_t> frames;
    if (sample.length > 0) {
        const uint32_t offset = static_cast<uint32_t>(in.take(2)) & MAX_LENGTH;
        const int16_t* from = noise() + offset;
        frames.assign(from, from + sample.length + 2);
        sample.data = frames.data();
    }
    set_loop(&sample, kind, loop_start, loop_length);

    voice_table_reset();
    Voice* v = &voice_table[0];
    v->sample = &sample;
    uint64_t step = in.take(5) & MAX_STEP;
    if (step < MIN_STEP) step = MIN_STEP;
    v->step = static_cast<int32_t>(step >> 32);
    v->step_frac = static_cast<uint32_t>(step);
    const uint32_t end = sample.loop_mode == LOOP_NONE ? sample.length
                                                       : static_cast<uint32_t>(sample.loop_start + sample.loop_length);
    // Forward: anywhere before the loop or sample end. Backward (ping-pong
    // only): from the loop start to the frame at the loop end, where a
    // reflection from just before the end puts it.
    const uint32_t whole = static_cast<uint32_t>(in.take(4));
    v->position_frac = static_cast<uint32_t>(in.take(4));
    const uint8_t flags = static_cast<uint8_t>(in.take(1));
    v->direction = sample.loop_mode == LOOP_PINGPONG && (flags & 1) ? VOICE_BACKWARD : VOICE_FORWARD;
    if (v->direction == VOICE_BACKWARD) {
        const uint32_t start = static_cast<uint32_t>(sample.loop_start);
        v->position = static_cast<int32_t>(start + whole % (end - start + 1));
    } else {
        v->position = end == 0 ? 0 : static_cast<int32_t>(whole % end);
    }
    if (end == 0) v->position_frac = 0;  // an empty sample: only where a note starts
    v->left_target = static_cast<int32_t>(in.take(1));
    v->right_target = static_cast<int32_t>(in.take(1));
    v->left_level = static_cast<uint32_t>(in.take(2)) % (255 * 256 + 1);
    v->right_level = static_cast<uint32_t>(in.take(2)) % (255 * 256 + 1);
    v->ramp_remaining = static_cast<int32_t>(in.take(1)) % (ramp_frames + 1);
    if (v->ramp_remaining > 0) {
        // A running ramp, with the increments of some target difference.
        v->last_left_target = (flags & 2) ? v->left_target : static_cast<int32_t>(in.take(1));
        v->last_right_target = (flags & 2) ? v->right_target : static_cast<int32_t>(in.take(1));
        const int32_t left_diff = static_cast<int32_t>(in.take(2) % 511) - 255;
        const int32_t right_diff = static_cast<int32_t>(in.take(2) % 511) - 255;
        v->left_ramp = static_cast<float>(left_diff * static_cast<double>(1.0f / 255.0f) * ramp_inverse);
        v->right_ramp = static_cast<float>(right_diff * static_cast<double>(1.0f / 255.0f) * ramp_inverse);
    } else {
        v->last_left_target = v->left_target;
        v->last_right_target = v->right_target;
    }

    // Byte RELEASE_BYTE, past the fields, odd: a voice a twin switch left
    // behind, its targets 0 for good (which the mixer ends once silent).
    const bool released = size > RELEASE_BYTE && (data[RELEASE_BYTE] & 1) != 0;
    if (released) {
        v->released = 1;
        v->left_target = v->right_target = 0;
    }

    std::vector<float> out(2 * MAX_SPAN);
    const int32_t calls = 1 + static_cast<int32_t>(in.take(1) % MAX_CALLS);
    for (int32_t call = 0; call < calls; ++call) {
        const int32_t frames_now = 1 + static_cast<int32_t>(in.take(2) % MAX_SPAN);
        std::memset(out.data(), 0, out.size() * sizeof(float));
        const MixerStats before = mixer_stats;
        const bool silent_for_good =
            released && v->ramp_remaining == 0 && v->left_level == 0 && v->right_level == 0;
        mix(out.data(), frames_now);
        if (silent_for_good && v->sample) return "a released voice at gain 0 played on";
        if (mixer_stats.stalls != before.stalls) return "a voice spent its pass budget";
        if (mixer_stats.passes - before.passes > 3 * static_cast<uint64_t>(frames_now) + 2)
            return "more passes than 3 x frames + 2";
        if (digest) {
            fold(digest, out.data(), 2 * static_cast<size_t>(frames_now) * sizeof(float));
            fold_state(digest, *v);
        }
        played->frames.insert(played->frames.end(), out.begin(), out.begin() + 2 * frames_now);
        played->states.push_back(*v);
        for (int32_t i = 0; i < 2 * frames_now; ++i)
            if (!std::isfinite(out[i])) return "a value that is not finite";
        if (!v->sample) break;
        if (v->position < -1 || v->position > static_cast<int32_t>(sample.length)) return "a position outside the sample";
        // The sequencer's next tick may set new targets.
        const uint8_t change = released ? 0 : static_cast<uint8_t>(in.take(1));
        if (change & 1) v->left_target = static_cast<int32_t>(in.take(1));
        if (change & 2) v->right_target = static_cast<int32_t>(in.take(1));
    }
    return nullptr;
}

// The first frame or state where a way of the mixer parts from the
// reference, named in *difference; false when they agree.
bool part(const char* way, const Played& mixed, const Played& reference, char (&difference)[320]) {
    const size_t floats = mixed.frames.size() < reference.frames.size() ? mixed.frames.size() : reference.frames.size();
    for (size_t i = 0; i < floats; ++i)
        if (std::memcmp(&mixed.frames[i], &reference.frames[i], sizeof(float)) != 0) {
            std::snprintf(difference, sizeof difference,
                          "%s and the reference part at frame %zu of the calls (%s): %.9g against %.9g", way, i / 2,
                          i % 2 ? "right" : "left", static_cast<double>(mixed.frames[i]),
                          static_cast<double>(reference.frames[i]));
            return true;
        }
    for (size_t call = 0; call < mixed.states.size() && call < reference.states.size(); ++call) {
        const Voice& a = mixed.states[call];
        const Voice& b = reference.states[call];
        if (a.position != b.position || a.position_frac != b.position_frac || a.direction != b.direction ||
            a.left_level != b.left_level || a.right_level != b.right_level || a.ramp_remaining != b.ramp_remaining ||
            (a.sample == nullptr) != (b.sample == nullptr)) {
            std::snprintf(difference, sizeof difference,
                          "%s and the reference leave the voice apart after call %zu: "
                          "position %d.%08x against %d.%08x, direction %d/%d, levels %u/%u against %u/%u, "
                          "ramp %d/%d, %s against %s",
                          way, call, a.position, a.position_frac, b.position, b.position_frac, a.direction,
                          b.direction, a.left_level, a.right_level, b.left_level, b.right_level, a.ramp_remaining,
                          b.ramp_remaining, a.sample ? "sounding" : "ended", b.sample ? "sounding" : "ended");
            return true;
        }
    }
    if (mixed.frames.size() == reference.frames.size()) return false;
    std::snprintf(difference, sizeof difference, "%s and the reference mix apart", way);
    return true;
}
}  // namespace

const char* run_mixer_case(const uint8_t* data, size_t size, uint64_t* digest) {
    Played fast;
    Played general;
    Played reference;
    if (const char* failure = play_mixer_case(data, size, mix_own_way, digest, &fast)) return failure;
    if (const char* failure = play_mixer_case(data, size, mix_general_way, nullptr, &general)) return failure;
    if (const char* failure = play_mixer_case(data, size, reference_mix_voices, nullptr, &reference)) return failure;
    static char difference[320];
    if (part("the short-loop way", fast, reference, difference)) return difference;
    if (part("the general way", general, reference, difference)) return difference;
    return nullptr;
}
