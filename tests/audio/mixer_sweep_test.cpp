// Voices on loops of every kind and of every length from 1 to 128 frames, at
// steps from the smallest to the top of the mixer's range, mixed in calls of
// several spans with ramps between them; voices in any state the mixer's
// fuzz cases make, on short loops; and songs with such samples played through
// the whole player at many notes and finetunes. Each group's frames and end
// states are folded into a digest and held against the digest recorded from
// the mixer that crossed every loop boundary in a pass of its own: a faster
// way through short loops must land every wrap and reflection where that one
// did, and mix the same floats. The sweep of loop lengths also plays every
// set-up the general way, every pass on its own, and by the reference mixer
// (tests/audio/reference_mixer.h), and names the first frame where either
// way of the mixer parts from the reference; so do the fuzz cases.
// Single-threaded.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "audio/mixer.h"
#include "song/song.h"
#include "tests/audio/fuzz/mixer_case.h"
#include "tests/audio/one_sample_song.h"
#include "tests/audio/reference_mixer.h"
#include "voices/voice_table.h"

namespace {
// FNV-1a, 64 bits.
struct Digest {
    uint64_t value = 0xCBF29CE484222325ull;
    void add(const void* bytes, size_t count) {
        const uint8_t* b = static_cast<const uint8_t*>(bytes);
        for (size_t i = 0; i < count; ++i) value = (value ^ b[i]) * 0x100000001B3ull;
    }
    template <typename T>
    void add(const T& v) {
        add(&v, sizeof v);
    }
};

// Pseudo-random numbers, xorshift64: next() gives the next.
struct XorShift {
    uint64_t x;
    uint64_t operator()() {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        return x;
    }
};

// The loop lengths of one digest: 1, 2, 3-4, 5-8, ..., 65-128.
int group_of(int32_t length) {
    int group = 0;
    while ((1 << group) < length) ++group;
    return group;
}
constexpr int GROUPS = 8;

void add_voice(Digest* d, const Voice& v) {
    d->add(v.sample != nullptr);
    d->add(v.position);
    d->add(v.position_frac);
    d->add(v.direction);
    d->add(v.left_level);
    d->add(v.right_level);
    d->add(v.ramp_remaining);
    d->add(v.left_ramp);
    d->add(v.right_ramp);
}

// Steps of the sweep: the top of the range, odd and even, whole multiples of
// the loop length and of the ping-pong period and just beside them, ordinary
// pitches and the smallest step.
std::vector<uint64_t> steps_for(int32_t length) {
    const uint64_t l = static_cast<uint64_t>(length) << 32;
    std::vector<uint64_t> steps = {MAX_STEP,     MAX_STEP - 0x12344,      (uint64_t{255} << 32) | 0x80000000u,
                                   0x6440000001, 0x11DEADBEEF,            l,
                                   l + 1,        l - 1,                   l + 0x1000000,
                                   l - 0x1000000, 2 * l,                  2 * l - 3,
                                   0x15E000001,  uint64_t{1} << 32,       0xFFFFFFFF,
                                   0x80000000,   0x3F5C28F,               MIN_STEP};
    std::vector<uint64_t> in_range;
    for (uint64_t s : steps)
        if (s >= MIN_STEP && s <= MAX_STEP) in_range.push_back(s);
    return in_range;
}

struct VoiceSweep : ::testing::Test {
    std::vector<int16_t> storage;
    Sample sample{};

    void SetUp() override { set_ramp_frames(ramp_frames_for(44100)); }

    // A sample of noise whose loop ends at its last frame, with the guard
    // frame the loader writes after it.
    void make(uint8_t mode, int32_t start, int32_t length, uint32_t seed) {
        const uint32_t frames = static_cast<uint32_t>(start + length);
        storage.assign(frames + 8, 0);
        for (int16_t& value : storage) {
            seed = seed * 1103515245u + 12345u;
            value = static_cast<int16_t>(seed >> 16);
        }
        storage[frames] = mode == LOOP_PINGPONG ? storage[frames - 1] : storage[static_cast<uint32_t>(start)];
        sample = Sample{};
        sample.data = storage.data();
        sample.length = frames;
        sample.loop_mode = mode;
        sample.loop_start = start;
        sample.loop_length = length;
    }
};

// Where a voice starts: at frame 0 as a note does, inside the loop in either
// direction, or exactly at a boundary.
struct Start {
    int32_t direction;
    int32_t where;  // 0: frame 0; 1: the loop's middle; 2: the loop end; 3: the loop start
    uint32_t fraction;
};
const Start STARTS[] = {{VOICE_FORWARD, 0, 0},
                        {VOICE_FORWARD, 1, 0x9E3779B9u},
                        {VOICE_BACKWARD, 1, 0x7F4A7C15u},
                        {VOICE_BACKWARD, 2, 0x00000100u},
                        {VOICE_BACKWARD, 3, 0}};

// Spans of the calls, with the targets the sequencer would set before each.
struct Call {
    int32_t frames;
    int32_t left, right;
};
const Call CALLS[] = {{884, 200, 77}, {1, 200, 77}, {127, 0, 255}, {300, 0, 255}, {50, 255, 3}, {700, 255, 3}};

// What one voice set-up gives over the calls: every frame mixed and the
// voice's end state after each call.
struct Played {
    std::vector<float> frames;
    std::vector<Voice> states;
};

// The first place where two mixers part, named: the call and frame (and
// which float), or the state after a call; empty when they agree.
std::string first_difference(const Played& a, const Played& b) {
    size_t frame = 0;
    for (size_t call = 0; call < std::size(CALLS); ++call) {
        for (int32_t k = 0; k < CALLS[call].frames; ++k, ++frame)
            for (int side = 0; side < 2; ++side) {
                const float x = a.frames[2 * frame + side];
                const float y = b.frames[2 * frame + side];
                if (std::memcmp(&x, &y, sizeof x) != 0)
                    return "call " + std::to_string(call) + ", frame " + std::to_string(k) + " of it (" +
                           std::to_string(frame) + " in all), " + (side ? "right" : "left") + ": " +
                           std::to_string(x) + " against " + std::to_string(y);
            }
        const Voice& s = a.states[call];
        const Voice& t = b.states[call];
        if (s.position != t.position || s.position_frac != t.position_frac || s.direction != t.direction ||
            s.left_level != t.left_level || s.right_level != t.right_level || s.ramp_remaining != t.ramp_remaining ||
            (s.sample == nullptr) != (t.sample == nullptr))
            return "the voice after call " + std::to_string(call) + ": position " + std::to_string(s.position) + "." +
                   std::to_string(s.position_frac) + " against " + std::to_string(t.position) + "." +
                   std::to_string(t.position_frac) + ", levels " + std::to_string(s.left_level) + "/" +
                   std::to_string(s.right_level) + " against " + std::to_string(t.left_level) + "/" +
                   std::to_string(t.right_level);
    }
    return "";
}

// The mixers a set-up is played by.
using Mixer = void (*)(float* out, int32_t frames);
void mix_own_way(float* out, int32_t frames) { mix_voices(out, frames, SHORT_LOOPS_OWN_WAY); }
void mix_general_way(float* out, int32_t frames) { mix_voices(out, frames, SHORT_LOOPS_GENERAL_WAY); }

// One set-up played through the calls by a mixer; ramped: the calls'
// targets differ on the two sides.
Played play(const Voice& start, bool ramped, Mixer mix) {
    Played played;
    voice_table_reset();
    Voice* v = &voice_table[0];
    *v = start;
    std::vector<float> out(2 * 884);
    for (const Call& c : CALLS) {
        v->left_target = c.left;
        v->right_target = ramped ? c.right : c.left;
        std::fill(out.begin(), out.end(), 0.0f);
        mix(out.data(), c.frames);
        played.frames.insert(played.frames.end(), out.begin(), out.begin() + 2 * c.frames);
        played.states.push_back(*v);
    }
    return played;
}

uint64_t sweep_group(VoiceSweep* t, uint8_t mode, int group) {
    Digest d;
    for (int32_t length = 1; length <= 128; ++length) {
        if (group_of(length) != group) continue;
        for (int32_t loop_start : {0, 5}) {
            t->make(mode, loop_start, length, static_cast<uint32_t>(length * 7 + loop_start));
            for (uint64_t step : steps_for(length)) {
                for (const Start& s : STARTS) {
                    if (s.direction == VOICE_BACKWARD && mode != LOOP_PINGPONG) continue;
                    for (int ramped = 0; ramped < 2; ++ramped) {
                        Voice v{};  // as voice_table_reset leaves slot 0
                        v.sample = &t->sample;
                        v.direction = s.direction;
                        v.position = s.where == 0   ? 0
                                     : s.where == 1 ? loop_start + length / 2
                                     : s.where == 2 ? loop_start + length
                                                    : loop_start;
                        v.position_frac = s.fraction;
                        v.step = static_cast<int32_t>(step >> 32);
                        v.step_frac = static_cast<uint32_t>(step);
                        if (!ramped) {
                            v.left_target = v.last_left_target = CALLS[0].left;
                            v.right_target = v.last_right_target = CALLS[0].right;
                            v.left_level = static_cast<uint32_t>(CALLS[0].left) << 8;
                            v.right_level = static_cast<uint32_t>(CALLS[0].right) << 8;
                        }
                        const Played fast = play(v, ramped, mix_own_way);
                        const Played general = play(v, ramped, mix_general_way);
                        const Played reference = play(v, ramped, reference_mix_voices);
                        const struct {
                            const char* name;
                            const Played& played;
                        } ways[] = {{"the short-loop way", fast}, {"the general way", general}};
                        for (const auto& way : ways) {
                            const std::string difference = first_difference(way.played, reference);
                            if (!difference.empty())
                                ADD_FAILURE() << "loop " << loop_start << "+" << length << ", step 0x" << std::hex
                                              << step << std::dec << ", start " << s.where << ", ramped " << ramped
                                              << ": " << way.name << " and the reference part at " << difference;
                        }
                        size_t first = 0;
                        for (size_t call = 0; call < std::size(CALLS); ++call) {
                            const size_t floats = 2 * static_cast<size_t>(CALLS[call].frames);
                            d.add(fast.frames.data() + first, floats * sizeof(float));
                            add_voice(&d, fast.states[call]);
                            first += floats;
                        }
                    }
                }
            }
        }
    }
    return d.value;
}

// Recorded from the mixer as it was before short loops took a way of their own.
const uint64_t FORWARD_DIGESTS[GROUPS] = {0xBC0090B87746DC4E, 0x056510B4353AD9CA, 0xFCDEB4B5E8E7D670,
                                          0x989EDDF763E7BDA8, 0x6A40F5E0580C40C2, 0x1F2899507C7C7CE0,
                                          0x0E245B030BC37A2A, 0xFCBD7B7B333D0C27};
const uint64_t PINGPONG_DIGESTS[GROUPS] = {0xA9387D14C814FD91, 0x82C47EB3C9E1D652, 0xEEFA1BC414D26374,
                                           0x80CB68975C200543, 0x7218F7B1338E27C7, 0x6796CC9B9E4ED36E,
                                           0x4D79B0E0AC5E389D, 0xE4800AE095CB955F};

// One test a loop kind and group of lengths, so that they run side by side.
struct VoiceSweepGroup : VoiceSweep, ::testing::WithParamInterface<int> {};

TEST_P(VoiceSweepGroup, ShortLoopsMixAsRecorded) {
    const int group = GetParam() / 2;
    const bool pingpong = GetParam() % 2 != 0;
    const uint64_t digest = sweep_group(this, pingpong ? LOOP_PINGPONG : LOOP_FORWARD, group);
    EXPECT_EQ(digest, pingpong ? PINGPONG_DIGESTS[group] : FORWARD_DIGESTS[group]) << "0x" << std::hex << digest;
}

INSTANTIATE_TEST_SUITE_P(LoopLengths, VoiceSweepGroup, ::testing::Range(0, 2 * GROUPS),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param % 2 ? "PingPong" : "Forward") + "UpTo" +
                                    std::to_string(1 << (info.param / 2));
                         });

// Voices in every state the mixer's fuzz cases make (any levels, running
// ramps, directions, fractions, targets changed between calls), on loops of
// 1 to 130 frames in samples of up to 300, at steps up to the top, often a
// whole loop length or just beside it: one digest for them all.
const uint64_t MIXER_CASES_DIGEST = 0xAFCEDF6D785BE194;

TEST(MixerCaseSweep, VoicesInAnyStateOnShortLoopsMixAsRecorded) {
    XorShift next{88172645463325252ull};
    Digest d;
    for (int i = 0; i < 30000; ++i) {
        uint8_t bytes[64];
        for (uint8_t& b : bytes) b = static_cast<uint8_t>(next());
        // The case's fields (see run_mixer_case): sample length, loop start
        // and length, and the step.
        const uint32_t length = 1 + next() % 300;
        const uint32_t loop_start = next() % 4 == 0 ? 0 : next() % length;
        const uint32_t loop_length = 1 + next() % (next() % 2 ? 4 : 130);
        uint64_t step = next();
        switch (next() % 5) {
            case 0: step = MAX_STEP; break;
            case 1: step = (uint64_t{loop_length} << 32) + next() % 3 - 1; break;
            case 2: step = ((next() % 256) << 32) | static_cast<uint32_t>(next()); break;
            case 3: step = next() % 0x300000000ull; break;
            default: break;
        }
        const uint64_t fields[][2] = {{0, length}, {3, loop_start}, {5, loop_length}};
        for (const auto& f : fields) {
            bytes[f[0]] = static_cast<uint8_t>(f[1]);
            bytes[f[0] + 1] = static_cast<uint8_t>(f[1] >> 8);
        }
        for (int k = 0; k < 5; ++k) bytes[9 + k] = static_cast<uint8_t>(step >> (8 * k));
        const char* failure = run_mixer_case(bytes, sizeof bytes, &d.value);
        ASSERT_EQ(failure, nullptr) << "case " << i << ": " << failure;
        // The same voice released by a twin switch (byte 64 odd).
        uint8_t released[65];
        std::memcpy(released, bytes, sizeof bytes);
        released[64] = 1;
        failure = run_mixer_case(released, sizeof released);
        ASSERT_EQ(failure, nullptr) << "case " << i << ", released: " << failure;
    }
    EXPECT_EQ(d.value, MIXER_CASES_DIGEST) << "0x" << std::hex << d.value;
}

// Ping-pong voices a few units of 2^-32 from a boundary, at steps a whole
// number of loop lengths give or take a few units: they stay that close to
// a reflection frame after frame, where counting reflections by the step
// alone would be one out.
const uint64_t NEAR_BOUNDARY_DIGEST = 0x6AE7ABDBE6E1AED0;

TEST_F(VoiceSweep, PingPongVoicesUnitsFromAReflectionMixAsRecorded) {
    XorShift next{1234567};
    make(LOOP_PINGPONG, 0, 70, 99);
    Digest d;
    std::vector<float> out(2 * 884);
    for (int i = 0; i < 4000; ++i) {
        const uint32_t length = 1 + static_cast<uint32_t>(next() % 4);
        const uint32_t start = static_cast<uint32_t>(next() % 3);
        sample.length = start + length;
        sample.loop_start = static_cast<int32_t>(start);
        sample.loop_length = static_cast<int32_t>(length);
        voice_table_reset();
        Voice* v = &voice_table[0];
        v->sample = &sample;
        v->direction = next() % 2 ? VOICE_BACKWARD : VOICE_FORWARD;
        const uint64_t step = (static_cast<uint64_t>(length * (2 + next() % 60)) << 32) + next() % 9 - 4;
        v->step = static_cast<int32_t>(step >> 32);
        v->step_frac = static_cast<uint32_t>(step);
        v->position = static_cast<int32_t>(start + next() % length);
        v->position_frac = next() % 2 ? static_cast<uint32_t>(next() % 16) : 0u - static_cast<uint32_t>(next() % 16);
        v->left_target = v->last_left_target = 200;
        v->right_target = v->last_right_target = 100;
        v->left_level = 200u << 8;
        v->right_level = 100u << 8;
        std::fill(out.begin(), out.end(), 0.0f);
        mix_voices(out.data(), 884);
        d.add(out.data(), out.size() * sizeof(float));
        add_voice(&d, *v);
    }
    EXPECT_EQ(d.value, NEAR_BOUNDARY_DIGEST) << "0x" << std::hex << d.value;
}

// Silent voices (levels and targets 0, as a channel at volume 0 holds them)
// on short loops: forward loops within a step, whose places in the loop come
// within a few units of its end now and then (steps a few units beside whole
// loop lengths, fractions just short of a frame), and loops of either kind
// one to five steps long, whose passes the short-loop way counts frame by
// frame at gain 0. They must be left where every pass on its own would
// leave them, after as many passes: a channel may raise them again.
TEST_F(VoiceSweep, SilentVoicesOnShortLoopsEndWhereEveryPassWouldLeaveThem) {
    XorShift next{7654321};
    make(LOOP_FORWARD, 0, 40, 5);
    for (int i = 0; i < 8000; ++i) {
        const bool within_step = i < 4000;
        const uint32_t length = 1 + static_cast<uint32_t>(next() % (within_step ? 8 : 36));
        const uint32_t start = static_cast<uint32_t>(next() % 3);
        sample.length = start + length;
        sample.loop_start = static_cast<int32_t>(start);
        sample.loop_length = static_cast<int32_t>(length);
        sample.loop_mode = within_step || next() % 2 ? LOOP_FORWARD : LOOP_PINGPONG;
        Voice v{};
        v.sample = &sample;
        v.direction = sample.loop_mode == LOOP_PINGPONG && next() % 2 ? VOICE_BACKWARD : VOICE_FORWARD;
        uint64_t step = within_step ? (static_cast<uint64_t>(length * (1 + next() % 60)) << 32) + next() % 601 - 300
                                    : (static_cast<uint64_t>(length) << 32) / (1 + next() % 5) + next() % 0x7FFFFFFF;
        if (step > MAX_STEP) step = MAX_STEP - next() % 64;
        v.step = static_cast<int32_t>(step >> 32);
        v.step_frac = static_cast<uint32_t>(step);
        v.position = static_cast<int32_t>(start + next() % length);
        v.position_frac = within_step ? 0u - static_cast<uint32_t>(next() % 2048) : static_cast<uint32_t>(next());
        Voice ends[2];
        uint64_t passes[2];
        for (int way = 0; way < 2; ++way) {
            voice_table_reset();
            voice_table[0] = v;
            std::vector<float> out(2 * 884, 0.0f);
            const uint64_t before = mixer_stats.passes;
            mix_voices(out.data(), 884, way == 0 ? SHORT_LOOPS_OWN_WAY : SHORT_LOOPS_GENERAL_WAY);
            passes[way] = mixer_stats.passes - before;
            ends[way] = voice_table[0];
            ASSERT_EQ(out, std::vector<float>(2 * 884, 0.0f)) << "case " << i;
        }
        ASSERT_EQ(ends[0].position, ends[1].position) << "case " << i;
        ASSERT_EQ(ends[0].position_frac, ends[1].position_frac) << "case " << i;
        ASSERT_EQ(ends[0].direction, ends[1].direction) << "case " << i;
        // The same passes too: none of 0 frames taken as one of a frame.
        ASSERT_EQ(passes[0], passes[1]) << "case " << i;
    }
}

// A voice that a twin switch released (targets 0, sounding at its levels)
// mixes the very frames of one that a channel still holds, and is ended, in
// either way, as soon as its ramp is down: in the call where the ramp ends
// on short and long loops, unlooped samples, and one that starts silent.
TEST_F(VoiceSweep, ReleasedVoicesEndAsTheirRampEndsWithTheSameFrames) {
    struct Kind {
        uint8_t mode;
        int32_t length;
        uint64_t step;
        uint32_t level;  // both sides' level when released
    };
    const Kind kinds[] = {{LOOP_FORWARD, 1, MAX_STEP, 200u << 8},       {LOOP_PINGPONG, 2, 0x15E000001, 200u << 8},
                          {LOOP_PINGPONG, 3, 0x15E000001, 77u << 8},    {LOOP_FORWARD, 7, 0x2A0000000, 255u << 8},
                          {LOOP_PINGPONG, 24, 0x170000000, 90u << 8},   {LOOP_FORWARD, 3072, 0x15E000001, 200u << 8},
                          {LOOP_NONE, 60000, 0x15E000001, 200u << 8},   {LOOP_PINGPONG, 2, 0x15E000001, 0}};
    const int32_t spans[] = {100, 884, 884};
    for (const Kind& k : kinds) {
        make(k.mode, 5, k.length, 17);
        for (int way = 0; way < 2; ++way) {
            std::vector<float> frames[2];
            Voice after[2][3];
            for (int released = 0; released < 2; ++released) {
                voice_table_reset();
                Voice* v = &voice_table[0];
                v->sample = &sample;
                v->direction = VOICE_FORWARD;
                v->position = 5;
                v->step = static_cast<int32_t>(k.step >> 32);
                v->step_frac = static_cast<uint32_t>(k.step);
                v->left_level = v->right_level = k.level;
                v->last_left_target = v->last_right_target = static_cast<int32_t>(k.level >> 8);
                v->released = released;
                for (int call = 0; call < 3; ++call) {
                    std::vector<float> out(2 * 884, 0.0f);
                    mix_voices(out.data(), spans[call], way == 0 ? SHORT_LOOPS_OWN_WAY : SHORT_LOOPS_GENERAL_WAY);
                    frames[released].insert(frames[released].end(), out.begin(), out.begin() + 2 * spans[call]);
                    after[released][call] = *v;
                }
            }
            const std::string name = "loop mode " + std::to_string(k.mode) + " of " + std::to_string(k.length) +
                                     ", level " + std::to_string(k.level) + ", way " + std::to_string(way);
            EXPECT_EQ(frames[0], frames[1]) << name;
            // The ramp of 128 frames ends in the second call (at once when
            // the voice is silent already).
            EXPECT_EQ(after[1][0].sample == nullptr, k.level == 0) << name;
            EXPECT_EQ(after[1][1].sample, nullptr) << name;
            EXPECT_EQ(after[1][1].position, 0) << name;
            EXPECT_NE(after[0][2].sample, nullptr) << name;  // held, it plays on at gain 0
        }
    }
}

bool digest_sink(const uint8_t* bytes, uint32_t count, void* context) {
    static_cast<Digest*>(context)->add(bytes, count);
    return true;
}

// Songs: one channel, a note on row 0 and another on row 4 (the twin voice
// takes it, the first fades out), at speed 3 (many ticks, many calls).
uint64_t song_digest(uint8_t loop, uint32_t loop_start, uint32_t length, uint8_t note, int8_t finetune,
                     int8_t relative_note) {
    XmSample sample;
    uint32_t seed = length * 31 + loop;
    for (uint32_t i = 0; i < loop_start + length; ++i) {
        seed = seed * 1103515245u + 12345u;
        sample.frames.push_back(static_cast<int16_t>(static_cast<int8_t>(seed >> 24)));
    }
    sample.loop = loop;
    sample.loop_start = loop_start;
    sample.loop_length = length;
    sample.finetune = finetune;
    sample.relative_note = relative_note;
    XmSong song = one_sample_song(sample, 1, 3, 16);
    song_cell(&song, 0, 0) = XmCell{note, 1, 0, 0, 0};
    song_cell(&song, 4, 0) = XmCell{static_cast<uint8_t>(note > 12 ? note - 12 : note + 12), 1, 0x30, 0, 0};
    RenderRequest request{};
    request.frames = 30000;
    Digest d;
    EXPECT_TRUE(render_song_bytes(xm_write(song), request, digest_sink, &d));
    return d.value;
}

const uint64_t SONG_DIGEST = 0x6314CC1ADE8825E5;

TEST(SongSweep, ShortLoopSongsRenderAsRecorded) {
    Digest all;
    for (uint8_t loop : {1, 2})
        for (uint32_t length : {1u, 2u, 3u, 4u, 5u, 7u, 8u, 16u, 31u, 64u, 127u, 128u})
            for (uint32_t loop_start : {0u, 3u}) {
                struct Pitch {
                    uint8_t note;
                    int8_t finetune, relative;
                };
                const Pitch pitches[] = {{49, 0, 0}, {96, 127, 127}, {96, -128, 127}, {80, 50, 40}, {1, -77, -96}};
                for (const Pitch& p : pitches) {
                    const uint64_t one = song_digest(loop, loop_start, length, p.note, p.finetune, p.relative);
                    all.add(one);
                }
            }
    EXPECT_EQ(all.value, SONG_DIGEST) << "0x" << std::hex << all.value;
}
}  // namespace
