// The channel-to-voice update on plain records: pitch and step, the zero
// period guard, level and targets with the pan law, and the twin switch.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "sequencer/amiga_period.h"
#include "sequencer/voice_update.h"
#include "voices/voice_table.h"

namespace {

// Drives update_voice directly on a hand-filled song, channel and sample and reads the result from
// the global voice_table, with no loader or tick in between. SetUp puts the channel on voice 0
// with the other volume factors at full, and update() sets the channel flags that choose which
// parts are carried over. Table-driven tests call SetUp again for each case, because one case's
// voice values would otherwise reach the next. It leaves the channel's volume, pan and period
// alone, so a case must set those it depends on.
struct VoiceUpdate : testing::Test {
    Song song{};
    Channel channel{};
    Sample sample{};

    void SetUp() override {
        voice_table_reset();
        song.flags = SONG_FLAG_LINEAR;
        // With mix volume 64, envelope volume 64 and fade 65536 nothing is scaled down: channel
        // volume 64 gives level 127, and 32 gives 127 x 32 / 64 = 63.
        song.mix_volume = 64;
        channel.voice = &voice_table[0];
        channel.envelope_volume = 64;
        // 32 is the centre of the pan envelope and adds no offset, so the voice pan is channel.pan
        // held to 0..255.
        channel.envelope_pan = 32;
        channel.fade = 65536;
        sample.length = 32;
        sample.loop_length = 32;
    }

    void update(uint8_t flags) {
        channel.flags = flags;
        update_voice(&channel, &sample, &song);
    }
};

TEST_F(VoiceUpdate, FrequencyAndStepFromThePeriod) {
    struct Case {
        uint16_t flags;
        int32_t period;
        int32_t delta;
        int32_t frequency;
        int32_t step;
        uint32_t step_frac;  // (f mod 44100) x 2^32 / 44100 with f from 100 to 256 x 44100 - 1
    };
    // Linear mode subtracts the delta, 4544 - (-64) = 4608. Amiga mode adds it, and 14317056 /
    // (1712 + 1712) gives 4181. The 100 Hz floor applies to the step, while the frequency field
    // keeps the computed 10 or -14317.
    const Case cases[] = {
        {SONG_FLAG_LINEAR, 4608, 0, 8363, 0, 814485521},   // note 49
        {SONG_FLAG_LINEAR, 7680, 0, 522, 0, 50838388},     // note 1
        {SONG_FLAG_LINEAR, 3840, 0, 16726, 0, 1628971042}, // real note 60
        {SONG_FLAG_LINEAR, 4544, -64, 8363, 0, 814485521}, // a negative delta lowers the pitch
        {SONG_FLAG_LINEAR, 12000, 0, 10, 0, 9739154},      // below 100 Hz: the step of 100 Hz
        // The frequency is held at the top of its range, the step just below 256.
        {SONG_FLAG_LINEAR, -9000, 960, INT32_MAX, 255, 4294869904u},
        {0, 1, 0, 14317056, 255, 4294869904u},
        {0, 56, 0, 255661, 5, 3424384242u},               // well inside the range: as computed
        {0, 1712, 0, 8362, 0, 814388129},
        {0, 1712, 1712, 4181, 0, 407194064},               // Amiga: a positive delta lowers it
        {0, -1000, 0, -14317, 0, 9739154},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << c.flags << " period " << c.period << " delta " << c.delta);
        SetUp();
        song.flags = c.flags;
        channel.period = c.period;
        channel.period_delta = c.delta;
        update(UPDATE_FREQUENCY);
        EXPECT_EQ(voice_table[0].frequency, c.frequency);
        EXPECT_EQ(voice_table[0].step, c.step);
        EXPECT_EQ(voice_table[0].step_frac, c.step_frac);
    }
}

TEST_F(VoiceUpdate, ZeroPeriodLeavesThePitchAsItWas) {
    for (uint16_t flags : {uint16_t(0), SONG_FLAG_LINEAR}) {
        SetUp();
        song.flags = flags;
        voice_table[0].frequency = 1234;
        voice_table[0].step = 3;
        voice_table[0].step_frac = 77;
        channel.period = 64;
        // The guard looks at period + delta, 0 here, in both modes, even though linear mode would
        // compute its pitch from 64 - (-64) = 128.
        channel.period_delta = -64;
        update(UPDATE_FREQUENCY | UPDATE_VOLUME);
        EXPECT_EQ(voice_table[0].frequency, 1234);
        EXPECT_EQ(voice_table[0].step, 3);
        EXPECT_EQ(voice_table[0].step_frac, 77u);
        // The skipped frequency request is cleared from the flags, while the volume request is
        // still set after the call.
        EXPECT_EQ(channel.flags, UPDATE_VOLUME);
    }
}

TEST_F(VoiceUpdate, LevelAndTargetsPanZeroLeftAndFullRight) {
    struct Case {
        int32_t volume;
        int32_t pan;
        int32_t fade;
        int32_t level;
        int32_t left;
        int32_t right;
    };
    // Each side is rounded down on its own, left = level x (255 - pan) / 255 and right = level x
    // pan / 255. Level 127 at pan 128 gives 63 and 63, one short of the level, and level 1 gives 0
    // and 0. The INT32_MIN case matters because pan - 128 would not fit an int32 there.
    const Case cases[] = {
        {64, 0, 65536, 127, 127, 0},  {64, 128, 65536, 127, 63, 63}, {64, 255, 65536, 127, 0, 127},
        {1, 0, 65536, 1, 1, 0},       {1, 128, 65536, 1, 0, 0},            {1, 255, 65536, 1, 0, 1},
        {0, 128, 65536, 0, 0, 0},     {32, 64, 65536, 63, 47, 15},         {64, 128, 32768, 63, 31, 31},
        {64, 262, 65536, 127, 0, 127}, {64, -5, 65536, 127, 127, 0},
        {64, INT32_MAX, 65536, 127, 0, 127}, {64, INT32_MIN, 65536, 127, 127, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "volume " << c.volume << " pan " << c.pan << " fade " << c.fade);
        SetUp();
        channel.volume = c.volume;
        channel.pan = c.pan;
        channel.fade = c.fade;
        update(UPDATE_VOLUME | UPDATE_PAN);
        const Voice& voice = voice_table[0];
        EXPECT_EQ(voice.level, c.level);
        EXPECT_EQ(voice.volume, c.level);
        EXPECT_EQ(voice.pan, c.pan < 0 ? 0 : (c.pan > 255 ? 255 : c.pan));
        EXPECT_EQ(voice.pan_copy, voice.pan);
        EXPECT_EQ(voice.left_target, c.left);
        EXPECT_EQ(voice.right_target, c.right);
    }
}

TEST_F(VoiceUpdate, VolumeAloneSplitsByTheVoicePanAndPanAloneByTheVoiceVolume) {
    channel.volume = 64;
    channel.pan = 255;
    update(UPDATE_VOLUME | UPDATE_PAN);
    channel.volume = 32;
    channel.pan = 0;  // not carried without UPDATE_PAN
    update(UPDATE_VOLUME);
    // The split uses pan 255 kept in the voice, so all of the new level 63 goes right.
    EXPECT_EQ(voice_table[0].level, 63);
    EXPECT_EQ(voice_table[0].left_target, 0);
    EXPECT_EQ(voice_table[0].right_target, 63);
    channel.volume = 64;  // not carried without UPDATE_VOLUME
    update(UPDATE_PAN);
    EXPECT_EQ(voice_table[0].left_target, 63);
    EXPECT_EQ(voice_table[0].right_target, 0);
}

TEST_F(VoiceUpdate, EnvelopePanMovesThePanWithinItsRoom) {
    // Room (128 - |pan - 128|) / 32 is 4 at pan 128 and 1 at pan 32.
    struct Case {
        int32_t pan;
        int32_t envelope_pan;
        int32_t voice_pan;
    };
    // The offset is (envelope_pan - 32) x room: 8 x 4 moves 128 to 160, and 32 x 1 moves 32 to 64.
    // At pan 250 the room is 6 / 32 = 0 in integers, so the envelope has no effect. 32 x 4 reaches
    // 256 and is held at 255.
    const Case cases[] = {{128, 32, 128}, {128, 40, 160}, {128, 0, 0}, {32, 64, 64}, {250, 64, 250}, {128, 64, 255}};
    for (const Case& c : cases) {
        SetUp();
        channel.pan = c.pan;
        channel.envelope_pan = c.envelope_pan;
        update(UPDATE_PAN);
        EXPECT_EQ(voice_table[0].pan, c.voice_pan) << "pan " << c.pan << " envelope " << c.envelope_pan;
    }
}

TEST_F(VoiceUpdate, NoteMovesToTheTwinOnlyWhileTheVoiceSounds) {
    channel.voice = &voice_table[3];
    channel.volume = 64;
    channel.pan = 128;
    channel.period = 4608;
    update(UPDATE_TRIGGER | UPDATE_VOLUME | UPDATE_PAN | UPDATE_FREQUENCY);
    ASSERT_EQ(channel.voice, &voice_table[3]);  // it was silent: same voice
    EXPECT_EQ(voice_table[3].sample, &sample);
    EXPECT_EQ(voice_table[3].direction, VOICE_FORWARD);
    voice_table[3].position = 20;
    voice_table[3].left_level = 63 << 8;

    Sample second{};
    second.length = 8;
    second.loop_length = 8;
    channel.flags = UPDATE_TRIGGER | UPDATE_VOLUME;
    update_voice(&channel, &second, &song);
    ASSERT_EQ(channel.voice, &voice_table[35]);
    const Voice& twin = voice_table[35];
    EXPECT_EQ(twin.index, 35);
    EXPECT_EQ(twin.sample, &second);
    EXPECT_EQ(twin.position, 0);
    EXPECT_EQ(twin.left_level, 0u);
    EXPECT_EQ(twin.pan, 128);                  // copied from the old voice
    EXPECT_EQ(twin.step_frac, 814485521u);     // copied: no frequency update asked
    EXPECT_EQ(twin.left_target, 63);
    const Voice& old = voice_table[3];
    EXPECT_EQ(old.sample, &sample);            // plays on to ramp down
    EXPECT_EQ(old.position, 20);
    EXPECT_EQ(old.left_level, 63u << 8);
    EXPECT_EQ(old.level, 0);
    EXPECT_EQ(old.volume, 0);
    EXPECT_EQ(old.left_target, 0);
    EXPECT_EQ(old.right_target, 0);
    EXPECT_EQ(old.released, 1);  // no channel drives it now
    EXPECT_EQ(twin.released, 0);

    update(UPDATE_TRIGGER);
    EXPECT_EQ(channel.voice, &voice_table[3]);  // and back
    EXPECT_EQ(voice_table[3].index, 3);
    EXPECT_EQ(voice_table[3].position, 0);
    EXPECT_EQ(voice_table[3].released, 0);  // the copy of a driven voice
    EXPECT_EQ(voice_table[35].left_target, 0);
    EXPECT_EQ(voice_table[35].released, 1);
}

TEST(AmigaPeriod, PitchOfNotesAndFinetune) {
    Song song{};
    song.mix_volume = 64;
    // Measures a period through the real update, with flags 0 on the song for Amiga mode. The
    // result is a whole number of Hz, hence the tolerances below.
    auto hz = [&](uint8_t real_note, int8_t finetune) {
        voice_table_reset();
        Channel channel{};
        channel.voice = &voice_table[0];
        channel.period = amiga_period(real_note, finetune);
        channel.flags = UPDATE_FREQUENCY;
        update_voice(&channel, &empty_sample, &song);
        return double(voice_table[0].frequency);
    };
    EXPECT_NEAR(hz(48, 0), 8363.0, 1.0);
    // Integer periods hold a semitone within 0.1 % while the period stays
    // above about 400 (real notes up to 73); above that the resolution of
    // the period itself is the limit.
    for (int note = 0; note < 73; ++note)
        EXPECT_NEAR(hz(uint8_t(note + 1), 0) / hz(uint8_t(note), 0), std::exp2(1.0 / 12), 0.001 * std::exp2(1.0 / 12))
            << "real note " << note;
    // Finetune counts 128 steps to a semitone, so 64 is half a semitone up and -128 a whole one
    // down.
    EXPECT_NEAR(hz(48, 64) / hz(48, 0), std::exp2(0.5 / 12), 0.001);
    EXPECT_NEAR(hz(48, -128) / hz(48, 0), std::exp2(-1.0 / 12), 0.001);
    // Real note 255 lies 207 semitones above 48, where the exact period would be about 1712 /
    // 2^17.25 = 0.01. A result of 0 would trigger the zero period guard and leave the voice at its
    // previous pitch.
    EXPECT_EQ(amiga_period(255, 127), 1);  // far above any pitch: never 0
}

}  // namespace
