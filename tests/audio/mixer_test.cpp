// The voice mixer on hand-made voices and samples: ramps, weights, steps,
// loop wraps, sample ends and silence. Single-threaded.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "audio/mixer.h"
#include "tests/audio/reference_mixer.h"
#include "voices/voice_table.h"

namespace {
constexpr uint32_t HALF = 0x80000000u;  // 0.5 as a 32.32 fraction

struct MixerTest : ::testing::Test {
    std::vector<int16_t> storage;
    Sample sample{};
    std::vector<float> out;

    void SetUp() override {
        voice_table_reset();
        set_ramp_frames(ramp_frames_for(44100));
    }

    // A sample of `length` frames plus 8 of slack, every frame `value`.
    void make_constant(uint32_t length, int16_t value, uint8_t mode, int32_t loop_start = 0,
                       int32_t loop_length = -1) {
        storage.assign(length + 8, value);
        make(length, mode, loop_start, loop_length);
    }
    // Frame i holds 16 x i, so the interpolated value is 16 x position.
    void make_ramp(uint32_t length, uint8_t mode, int32_t loop_start, int32_t loop_length) {
        storage.assign(length + 8, 0);
        for (uint32_t i = 0; i < length + 8; ++i) storage[i] = static_cast<int16_t>(16 * i);
        make(length, mode, loop_start, loop_length);
    }
    // Pseudo-random frames (and slack), the same for a seed.
    void make_noise(uint32_t length, uint32_t seed) {
        storage.assign(length + 8, 0);
        for (int16_t& value : storage) {
            seed = seed * 1103515245u + 12345u;
            value = static_cast<int16_t>(seed >> 16);
        }
    }
    void make(uint32_t length, uint8_t mode, int32_t loop_start, int32_t loop_length) {
        sample = Sample{};
        sample.data = storage.data();
        sample.length = length;
        sample.loop_mode = mode;
        sample.loop_start = loop_start;
        sample.loop_length = loop_length < 0 ? static_cast<int32_t>(length) : loop_length;
    }
    // A freshly triggered voice: levels 0, no ramp, forward, step 1.0.
    Voice* trigger(int32_t left, int32_t right) {
        Voice* v = &voice_table[0];
        v->sample = &sample;
        v->direction = VOICE_FORWARD;
        v->left_target = left;
        v->right_target = right;
        return v;
    }
    // A voice at rest at its targets.
    Voice* at_rest(int32_t left, int32_t right) {
        Voice* v = trigger(left, right);
        v->last_left_target = left;
        v->last_right_target = right;
        v->left_level = static_cast<uint32_t>(left) << 8;
        v->right_level = static_cast<uint32_t>(right) << 8;
        return v;
    }
    float* mix(int32_t frames) {
        out.assign(static_cast<size_t>(frames) * 2, 0.0f);
        mix_voices(out.data(), frames);
        return out.data();
    }
};

TEST_F(MixerTest, RampFromSilenceRisesByOne128thPerFrameAndSnapsAtItsEnd) {
    make_constant(1024, 1000, LOOP_NONE);
    Voice* v = trigger(255, 255);
    const float* o = mix(130);
    for (int k = 0; k < 128; ++k) {
        ASSERT_EQ(o[2 * k], 1000.0f * static_cast<float>(k) / 128.0f) << k;
        ASSERT_EQ(o[2 * k + 1], o[2 * k]) << k;
    }
    EXPECT_EQ(o[256], 1000.0f);
    EXPECT_EQ(v->left_level, 65280u);
    EXPECT_EQ(v->right_level, 65280u);
    EXPECT_EQ(v->left_ramp, 0.0f);
    EXPECT_EQ(v->ramp_remaining, 0);
}

TEST_F(MixerTest, LevelsStoredPartwayThroughARamp) {
    struct Case {
        int32_t left, right, frames;
        uint32_t left_level, right_level;
        int32_t remaining;
        float left_ramp;
    };
    const Case cases[] = {
        {255, 255, 64, 32640, 32640, 64, 0.0078125f},
        {200, 0, 64, 25600, 0, 64, 0.0f},  // rint of 25,600.002; the silent side has no increment
        {255, 255, 128, 65280, 65280, 0, 0.0f},
        {0, 255, 1, 0, 510, 127, 0.0f},
    };
    make_constant(1024, 1000, LOOP_NONE);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frames);
        voice_table_reset();
        Voice* v = trigger(c.left, c.right);
        mix(c.frames);
        EXPECT_EQ(v->left_level, c.left_level);
        EXPECT_EQ(v->right_level, c.right_level);
        EXPECT_EQ(v->ramp_remaining, c.remaining);
        if (c.left == 255 && c.remaining) {
            EXPECT_EQ(v->left_ramp, c.left_ramp);
        }
        if (c.left == 200) {
            EXPECT_EQ(v->right_ramp, 0.0f);
        }
    }
}

// The second call starts from the stored (rounded) levels, so its frames
// differ from one call's by far less than a unit; after the ramp they agree.
TEST_F(MixerTest, RampSplitOverTwoCallsContinuesFromTheStoredLevels) {
    make_constant(1024, 1000, LOOP_NONE);
    trigger(255, 100);
    mix(160);
    const std::vector<float> whole = out;
    voice_table_reset();
    Voice* v = trigger(255, 100);
    std::vector<float> split(320, 0.0f);
    mix_voices(split.data(), 100);
    EXPECT_EQ(v->ramp_remaining, 28);
    EXPECT_NE(v->left_level, 65280u);
    mix_voices(split.data() + 200, 28);
    EXPECT_EQ(v->ramp_remaining, 0);
    EXPECT_EQ(v->left_level, 65280u);
    EXPECT_EQ(v->right_level, 100u << 8);
    mix_voices(split.data() + 256, 32);
    for (size_t i = 0; i < 256; ++i) ASSERT_NEAR(split[i], whole[i], 0.01f) << i;
    EXPECT_EQ(std::memcmp(whole.data() + 256, split.data() + 256, 64 * sizeof(float)), 0);
}

TEST_F(MixerTest, TargetChangeDuringARampRestartsAFullRampFromTheLevelsWholePart) {
    make_constant(1024, 1000, LOOP_NONE);
    Voice* v = trigger(255, 255);
    mix(64);  // level 32,640: whole part 127
    v->left_target = 0;
    v->right_target = 0;
    const float* o = mix(127);
    EXPECT_NEAR(o[0], 500.0f, 0.01f);  // the first frame at the level reached, 127.5 / 255
    EXPECT_EQ(v->ramp_remaining, 1);
    EXPECT_EQ(v->left_ramp, static_cast<float>(-127.0 * static_cast<double>(1.0f / 255.0f) / 128.0));
    mix(1);
    EXPECT_EQ(v->ramp_remaining, 0);
    EXPECT_EQ(v->left_level, 0u);
}

TEST_F(MixerTest, WeightUsesTheFractionsUpper31BitsAndAStepOfZeroStaysPut) {
    struct Case {
        uint32_t fraction;
        float value;
    };
    const Case cases[] = {{HALF, 500.0f}, {1, 0.0f}, {0xC0000000u, 750.0f}, {0, 0.0f}};
    storage.assign(100 + 8, 0);
    storage[6] = 1000;
    make(100, LOOP_NONE, 0, -1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fraction);
        voice_table_reset();
        Voice* v = at_rest(255, 255);
        v->position = 5;
        v->position_frac = c.fraction;
        v->step = 0;
        const float* o = mix(6);
        for (int k = 0; k < 6; ++k) ASSERT_EQ(o[2 * k], c.value) << k;
        EXPECT_EQ(v->position, 5);
        EXPECT_EQ(v->position_frac, c.fraction & ~1u);
        EXPECT_EQ(v->sample, &sample);
    }
}

TEST_F(MixerTest, StepOfOneUnitNeverMovesThePosition) {
    make_constant(100, 1000, LOOP_NONE);
    Voice* v = at_rest(255, 255);
    v->position = 5;
    v->position_frac = HALF | 1;
    v->step = 0;
    v->step_frac = 1;
    mix(884);
    EXPECT_EQ(v->position, 5);
    EXPECT_EQ(v->position_frac, HALF | 1);
    EXPECT_EQ(v->sample, &sample);
}

TEST_F(MixerTest, LoopBoundariesWrapAndReflectAtTheExactPositions) {
    struct Case {
        const char* name;
        uint8_t mode;
        int32_t direction, whole;
        uint32_t fraction;
        int32_t frames;
        int32_t end_whole;
        uint32_t end_fraction;
        int32_t end_direction;
        float last_value;  // 16 x the position of the call's last frame
    };
    const Case cases[] = {
        // Loop start 4, length 64, end 68; step 0.5.
        {"forward wrap", LOOP_FORWARD, VOICE_FORWARD, 67, 0xE6666666u, 1, 4, 0x66666666u, VOICE_FORWARD, 16 * 67.9f},
        {"forward wrap, next pass", LOOP_FORWARD, VOICE_FORWARD, 67, 0xE6666666u, 2, 4, 0xE6666666u, VOICE_FORWARD, 16 * 4.4f},
        {"ping-pong at the end", LOOP_PINGPONG, VOICE_FORWARD, 67, 0xC0000000u, 1, 67, 0xBFFFFFFFu, VOICE_BACKWARD, 16 * 67.75f},
        {"ping-pong at the start", LOOP_PINGPONG, VOICE_BACKWARD, 4, 0x40000000u, 1, 4, 0x3FFFFFFFu, VOICE_FORWARD, 16 * 4.25f},
        {"ping-pong, next pass", LOOP_PINGPONG, VOICE_FORWARD, 67, 0xC0000000u, 2, 67, 0x3FFFFFFEu, VOICE_BACKWARD, 16 * 67.75f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        voice_table_reset();
        make_ramp(68, c.mode, 4, 64);
        Voice* v = at_rest(255, 255);
        v->direction = c.direction;
        v->position = c.whole;
        v->position_frac = c.fraction;
        v->step_frac = HALF;
        v->step = 0;
        const float* o = mix(c.frames);
        EXPECT_EQ(v->position, c.end_whole);
        EXPECT_EQ(v->position_frac, c.end_fraction);
        EXPECT_EQ(v->direction, c.end_direction);
        EXPECT_NEAR(o[2 * (c.frames - 1)], c.last_value, 0.01f);
    }
}

TEST_F(MixerTest, UnloopedSampleEndsInsideTheSpan) {
    make_constant(10, 1000, LOOP_NONE);
    Voice* v = at_rest(255, 255);
    const float* o = mix(100);
    for (int k = 0; k < 100; ++k) ASSERT_EQ(o[2 * k], k < 10 ? 1000.0f : 0.0f) << k;
    EXPECT_EQ(v->sample, nullptr);
    EXPECT_EQ(v->position, 0);
    EXPECT_EQ(v->position_frac, 0u);
}

TEST_F(MixerTest, EmptySamplesEndWithoutReadingData) {
    Sample zero_length{};
    zero_length.loop_mode = LOOP_NONE;  // data null, length 0
    Sample* samples[] = {&zero_length, &empty_sample};
    for (Sample* s : samples) {
        voice_table_reset();
        Voice* v = trigger(255, 255);  // as a note trigger leaves it: position 0
        v->sample = s;
        const float* o = mix(16);
        EXPECT_EQ(v->sample, nullptr);
        for (int i = 0; i < 32; ++i) ASSERT_EQ(o[i], 0.0f);
    }
}

TEST_F(MixerTest, SilentVoicesAndEmptySpansChangeNothing) {
    make_constant(1024, 1000, LOOP_FORWARD, 0, 1024);
    std::vector<float> buffer(2 * 884, 0.25f);
    // Every voice silent, but with fields a sounding voice would change.
    for (int i = 0; i < VOICE_COUNT; ++i) {
        voice_table[i].left_target = 255;
        voice_table[i].step = 3;
        voice_table[i].position_frac = HALF;
    }
    std::vector<Voice> before(voice_table, voice_table + VOICE_COUNT);
    mix_voices(buffer.data(), 884);
    EXPECT_EQ(std::memcmp(before.data(), voice_table, sizeof voice_table), 0);
    for (float f : buffer) ASSERT_EQ(f, 0.25f);
    trigger(255, 255);
    before.assign(voice_table, voice_table + VOICE_COUNT);
    mix_voices(buffer.data(), 0);
    mix_voices(buffer.data(), -5);
    EXPECT_EQ(std::memcmp(before.data(), voice_table, sizeof voice_table), 0);
    for (float f : buffer) ASSERT_EQ(f, 0.25f);
}

TEST_F(MixerTest, PingPongLoopFromFrameZeroNeverReadsBeforeTheData) {
    // A poisoned frame right before the data; every frame of the sample, its
    // guard and slack hold 100, so any read of the poison shows.
    std::vector<int16_t> padded(1 + 8 + 8, 100);
    padded[0] = 32000;
    sample = Sample{};
    sample.data = padded.data() + 1;
    sample.length = 8;
    sample.loop_start = 0;
    sample.loop_length = 8;
    sample.loop_mode = LOOP_PINGPONG;
    const uint32_t steps[] = {0x4CCCCCCCu, HALF, 0xB3333333u, 0x00000001u, 0x6F8C0000u};
    const uint32_t starts[] = {0x40000000u, HALF, 0x0000FF00u, 0xFFFFFF00u};
    for (uint32_t step : steps)
        for (uint32_t start : starts)
            for (int32_t whole_step = 0; whole_step < 3; ++whole_step) {
                voice_table_reset();
                Voice* v = at_rest(255, 255);
                v->direction = VOICE_BACKWARD;
                v->position = 0;
                v->position_frac = start;
                v->step = whole_step;
                v->step_frac = step;
                const float* o = mix(400);
                for (int k = 0; k < 800; ++k) ASSERT_EQ(o[k], 100.0f) << step << " " << start << " " << k;
            }
}
}  // namespace

namespace {
// A long steady pass (mixed several frames at a time) against the same frames
// mixed one call per frame: the same floats to the bit and the same position.
// Noise, and noise of full-scale extremes (the widest differences between
// neighbouring frames).
TEST_F(MixerTest, LongSteadyPassEqualsFrameByFrameMixing) {
    struct Case {
        int32_t direction, step;
        uint32_t step_frac, start_frac;
    };
    const Case cases[] = {{VOICE_FORWARD, 1, 0x5E000001u, 0x12345679u},
                          {VOICE_FORWARD, 0, 0x9ABCDEF0u, 0},
                          {VOICE_BACKWARD, 2, 0x31415926u, 0xFFFFFFFFu},
                          {VOICE_FORWARD, 0, 0xFFFFFFFFu, 0xFFFFFFFEu}};
    for (int fill = 0; fill < 2; ++fill) {
        for (const Case& c : cases) {
            make_noise(60000, 12345);
            if (fill == 1)
                for (int16_t& value : storage) value = value & 1 ? 32767 : value & 2 ? -32768 : 0;
            make(60000, LOOP_PINGPONG, 0, 60000);
            voice_table_reset();
            Voice* v = at_rest(200, 90);
            v->direction = c.direction;
            v->position = 30000;
            v->position_frac = c.start_frac;
            v->step = c.step;
            v->step_frac = c.step_frac;
            const Voice start = *v;
            std::vector<float> whole(2 * 884, 1.5f);
            mix_voices(whole.data(), 884);
            const Voice after = *v;
            *v = start;
            std::vector<float> single(2 * 884, 1.5f);
            for (int k = 0; k < 884; ++k) mix_voices(single.data() + 2 * k, 1);
            EXPECT_EQ(std::memcmp(whole.data(), single.data(), whole.size() * sizeof(float)), 0)
                << "fill " << fill << " step " << c.step_frac;
            EXPECT_EQ(v->position, after.position);
            EXPECT_EQ(v->position_frac, after.position_frac);
        }
    }
}
}  // namespace

namespace {
// Every frame of a ramp gets its own gain, frame k at k/128, whatever the
// number of frames mixed together.
TEST_F(MixerTest, RampGainsFollowEachFrame) {
    make_noise(1024, 99);
    make(1024, LOOP_NONE, 0, -1);
    trigger(255, 0);  // step 1.0: every frame lands on a sample frame
    const float* o = mix(128);
    for (int k = 0; k < 128; ++k) {
        ASSERT_EQ(o[2 * k], static_cast<float>(storage[k] * (k * 0.0078125))) << k;
        ASSERT_EQ(o[2 * k + 1], 0.0f) << k;
    }
}
}  // namespace

namespace {
// A voice that stands still in a forward loop: its estimate (from the
// substitute step) ends a pass short of the loop end, and the wrap subtracts
// the loop length from a whole part below it. The subtraction wraps around
// 2^32 and repeats until the whole part is back below the loop end:
// (2^32 - 2) mod 12 = 2 lands on the loop start. Under the sanitizers this
// also checks that the arithmetic never overflows a signed number.
TEST_F(MixerTest, StandingVoiceWrapsAroundThirtyTwoBitsIntoTheLoop) {
    make_constant(22, 100, LOOP_FORWARD, 2, 12);
    struct Case {
        int32_t position, expected;
    };
    const Case cases[] = {{10, 2}, {13, 1}};  // 13 - 12 = 1 is below the loop end at once
    for (const Case& c : cases) {
        voice_table_reset();
        Voice* v = at_rest(128, 128);
        v->position = c.position;
        v->position_frac = 0x60000000u;
        v->step = 0;
        v->step_frac = 0;
        mix(884);
        EXPECT_EQ(v->position, c.expected) << c.position;
        EXPECT_EQ(v->position_frac, 0x60000000u) << c.position;
        ASSERT_NE(v->sample, nullptr);
    }
}
}  // namespace

namespace {
// A voice 26 units of 2^-32 short of the end of a forward loop from frame 0:
// its pass has 0 frames, and the wrap takes it one loop length back, just
// before frame 0 (read as frame 0), whatever the length. Taken as beyond the
// loop end it went to (2^32 - 1) mod length: back to where it was (16, a
// power of two: the same 0-frame pass for ever) or to frame 3 (12).
TEST_F(MixerTest, ForwardLoopFromFrameZeroWrapsFromJustShortOfItsEndToJustBeforeItsStart) {
    for (int32_t length : {16, 12}) {
        SCOPED_TRACE(length);
        voice_table_reset();
        make_ramp(static_cast<uint32_t>(length), LOOP_FORWARD, 0, length);
        Voice* v = at_rest(255, 255);
        v->position = length - 1;
        v->position_frac = 0xFFFFFFE6u;
        v->step = 0;
        v->step_frac = HALF;
        const MixerStats before = mixer_stats;
        const float* o = mix(3);
        EXPECT_EQ(o[0], 0.0f);
        EXPECT_NEAR(o[2], 8.0f, 0.001f);
        EXPECT_NEAR(o[4], 16.0f, 0.001f);
        EXPECT_EQ(v->position, 1);
        EXPECT_EQ(v->position_frac, 0x7FFFFFE6u);
        EXPECT_EQ(mixer_stats.passes - before.passes, 2u);
        EXPECT_EQ(mixer_stats.stalls, before.stalls);
    }
}
}  // namespace

namespace {
// A pass cut short by the end of a ramp (or of the call) can leave a voice a
// little beyond its boundary: moving backward, the cleared lowest bits take
// it below the loop start a frame before the estimate said. Such a voice is
// at its boundary: it reflects, or its sample ends, in its next pass, where
// before it ran on past the data for ever.
TEST_F(MixerTest, VoiceJustBeyondItsBoundaryIsAtIt) {
    // Ping-pong 2..9, backward at 8.99..., step 1 - 2^-32, a 7-frame ramp
    // left: after it the voice stands at 1.99... and reflects.
    make_ramp(67, LOOP_PINGPONG, 2, 7);
    Voice* v = at_rest(255, 255);
    v->direction = VOICE_BACKWARD;
    v->position = 8;
    v->position_frac = 0xFFFFFFFFu;
    v->step = 0;
    v->step_frac = 0xFFFFFFFFu;
    v->ramp_remaining = 7;
    mix(7);
    EXPECT_EQ(v->position, 1);
    EXPECT_EQ(v->direction, VOICE_BACKWARD);
    mix(1);
    EXPECT_EQ(v->direction, VOICE_FORWARD);
    EXPECT_EQ(v->position, 2);  // reflected to just above 2, then a frame of 1 - 2^-32
    // An unlooped voice a fraction beyond its last frame ends at once.
    voice_table_reset();
    make_constant(10, 1000, LOOP_NONE);
    v = at_rest(255, 255);
    v->position = 10;
    v->position_frac = 0x1000u;
    const float* o = mix(4);
    EXPECT_EQ(v->sample, nullptr);
    for (int i = 0; i < 8; ++i) ASSERT_EQ(o[i], 0.0f);
}
}  // namespace

namespace {
// A ping-pong voice that meets its sample's end far beyond its loop (where
// no note puts it) reflects there as often as the distance in loop lengths
// asks: it lands where reflecting one by one (as the reference mixer does)
// would put it, however far.
TEST_F(MixerTest, PingPongVoiceFarBeyondItsLoopLandsWhereEachReflectionWouldPutIt) {
    struct Case {
        int32_t loop_start, loop_length;
        uint32_t length;  // the sample's
        uint64_t step;
    };
    const Case cases[] = {
        {5, 1, 100000, 0xFFFFFFFFFFull},  {0, 1, 7, 0x180000000ull},     {5, 2, 100000, 0x140000001ull},
        {0, 3, 1000, 0x6440000001ull},    {5, 7, 99991, 0x11DEADBEEFull}, {0, 64, 100000, 0x80000000ull},
        {100, 128, 65536, 0x200000000ull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.loop_start << "+" << c.loop_length << " in " << c.length);
        voice_table_reset();
        make_ramp(c.length, LOOP_PINGPONG, c.loop_start, c.loop_length);
        Voice* v = at_rest(255, 255);
        v->position = static_cast<int32_t>(c.length) - 1;
        v->position_frac = 0xC0000000u;
        v->step = static_cast<int32_t>(c.step >> 32);
        v->step_frac = static_cast<uint32_t>(c.step);
        const uint64_t start = static_cast<uint64_t>(v->position) << 32 | v->position_frac;
        // The one frame to the sample's end, then the reflections.
        int32_t direction = VOICE_FORWARD;
        const uint64_t expected = reference_reflect((start & ~uint64_t{1}) + c.step, &direction, c.loop_start,
                                                     c.loop_start + c.loop_length);
        mix(1);
        EXPECT_EQ(v->position, static_cast<int32_t>(expected >> 32));
        EXPECT_EQ(v->position_frac, static_cast<uint32_t>(expected));
        EXPECT_EQ(v->direction, direction);
    }
}
}  // namespace
