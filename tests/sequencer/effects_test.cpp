// Row and tick effects, played through play_tick on small songs: the volume
// column, the effects and their memories, vibrato, key-off, the sample
// lookup and the cells that change nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <tuple>

#include "sequencer/effects.h"
#include "tests/sequencer/song_fixture.h"

namespace {

// Plays small songs and reads the channel and voice after a tick or a row; the two vibrato tests
// instead call the effect functions directly on a Channel of their own. The others follow one
// path: fill description and its cells through at, call begin, step with play_tick or play_row,
// then look at channel() and voice(). Changes to the description must come before begin. The
// numbers share a scale: in linear songs note 49 has period 4608 and frequency 8363, a semitone is
// 64 period units and an octave 768.
TEST(Vibrato, WeightFollowsTheSineOfThePhase) {
    // |sin(position x 2 x 3.141592 / 64)| x 256, truncated.
    const int32_t weights[17] = {0, 25, 49, 74, 97, 120, 142, 162, 181, 197, 212, 225, 236, 244, 251, 254, 255};
    auto delta_at = [](int position) {
        Channel channel{};
        channel.vibrato_position = static_cast<int8_t>(position);
        channel.vibrato_depth = 128;  // v = ((w x 128) >> 7) x 4 = 4 w, to read w
        apply_vibrato(&channel);
        EXPECT_EQ(channel.flags, UPDATE_FREQUENCY);
        return channel.period_delta;
    };
    for (int k = 0; k <= 16; ++k) {
        // A positive phase gives a negative delta and a negative phase a positive one. At position
        // 8 the sine is 0.7071, so the weight is 181 and the delta -724. The peak weight is 255,
        // not 256, as 3.141592 is just under pi and the product is cut.
        EXPECT_EQ(delta_at(k), -4 * weights[k]) << "position " << k;
        EXPECT_EQ(delta_at(-k), k == 0 ? 0 : 4 * weights[k]) << "position " << -k;
        if (k > 0) {
            // The second quarter mirrors the first: position 24 uses the weight of 8, and 32 comes
            // back to 0.
            EXPECT_EQ(delta_at(16 + k), -4 * weights[16 - k]) << "position " << 16 + k;
        }
    }
    EXPECT_EQ(delta_at(-32), 0);

    Channel deepest{};
    deepest.vibrato_position = 16;
    deepest.vibrato_depth = 15;
    apply_vibrato(&deepest);
    EXPECT_EQ(deepest.period_delta, -116);  // (255 x 15) >> 7 = 29, times 4
}

TEST(Vibrato, PhaseWrapsWithinOneCycle) {
    struct Case {
        int8_t position;
        uint8_t speed;
        // The sum, less 64 once it passes 31: 28 + 4 = 32 becomes -32, and 31 + 15 = 46 becomes
        // -18.
        int8_t next;
    };
    const Case cases[] = {{0, 4, 4}, {27, 4, 31}, {28, 4, -32}, {31, 15, -18}, {-32, 15, -17}, {5, 0, 5}};
    for (const Case& c : cases) {
        Channel channel{};
        channel.vibrato_position = c.position;
        channel.vibrato_speed = c.speed;
        advance_vibrato(&channel);
        EXPECT_EQ(channel.vibrato_position, c.next) << int(c.position) << " + " << int(c.speed);
    }
}

using Effects = OneChannelSong;

TEST_F(Effects, ArpeggioStepsThroughTheChordInLinearSongsOnly) {
    at(0) = XmCell{49, 1, 0, EFFECT_ARPEGGIO, 0x37};
    for (uint16_t flags : {uint16_t(1), uint16_t(0)}) {
        description.flags = flags;
        begin();
        int32_t base_frequency = 0;
        for (int tick = 0; tick < 6; ++tick) {
            play_tick(song.get());
            // 0x37 is a chord of 3 and 7 semitones, and the offset goes by the tick modulo 3. On
            // tick 2 the delta is 7 x 64 = 448 and the frequency 8363 x 2^(448 / 768), about
            // 12530, so a positive delta raises the pitch although a larger period lowers it.
            const int32_t semitones[6] = {0, 3, 7, 0, 3, 7};
            EXPECT_EQ(channel().period_delta, flags ? 64 * semitones[tick] : 0) << "tick " << tick;
            if (tick == 0) base_frequency = voice().frequency;
            if (tick == 2 && flags) {
                EXPECT_EQ(voice().frequency, int32_t(8363 * std::exp2(7.0 / 12)));
            }
            if (!flags) {
                EXPECT_EQ(voice().frequency, base_frequency);
            }
        }
    }
}

TEST_F(Effects, VolumeColumnOnTheRowAndItsTicks) {
    struct Case {
        // Ticks in the row. The column's slides act on the first tick too: 0x62 at speed 6 takes 6
        // x 2 from 48 and leaves 36, while the fine slide 0x82 acts once and leaves 46.
        uint16_t speed;
        uint8_t volume_byte;
        int32_t volume;  // after the row, from the sample's 48
        // The channel's pan may pass 255: 0xE4 at speed 3 gives 250 + 3 x 4 = 262. The limit
        // applies to the value handed to the voice.
        int32_t pan;     // after the row, from the sample's 250
        int32_t voice_pan;
    };
    const Case cases[] = {
        {6, 0x62, 36, 250, 250}, {6, 0x82, 46, 250, 250}, {6, 0x72, 60, 250, 250}, {6, 0x92, 50, 250, 250},
        {6, 0x6F, 0, 250, 250},  {6, 0x7F, 64, 250, 250}, {6, 0x10, 0, 250, 250},  {6, 0x50, 64, 250, 250},
        {6, 0x30, 32, 250, 250}, {6, 0x05, 48, 250, 250}, {6, 0x55, 48, 250, 250}, {3, 0xE4, 48, 262, 255},
        {3, 0xD4, 48, 238, 238}, {6, 0xC8, 48, 128, 128}, {6, 0xC0, 48, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "speed " << c.speed << " volume column 0x" << std::hex << int(c.volume_byte));
        description = song_of(1, 8, c.speed, tone(48, 250));
        at(0) = XmCell{49, 1, c.volume_byte, 0, 0};
        begin();
        play_row(song.get());
        EXPECT_EQ(channel().volume, c.volume);
        EXPECT_EQ(channel().pan, c.pan);
        EXPECT_EQ(voice().pan, c.voice_pan);
        // Volume 48 gives level 95 and 64 gives 127; 0 is a case of its own, as the formula would
        // give -1.
        EXPECT_EQ(voice().level, c.volume == 0 ? 0 : 2 * c.volume - 1);
    }
}

TEST_F(Effects, VolumeSlideMemorySharedWithVibratoSlide) {
    description = song_of(1, 8, 6, tone(20));
    at(0) = XmCell{49, 1, 0, EFFECT_VOLUME_SLIDE, 0x4F};  // the high nibble wins: +4 a tick
    at(1) = XmCell{0, 0, 0, EFFECT_VOLUME_SLIDE, 0x00};   // the same again
    at(2) = XmCell{0, 0, 0, EFFECT_VIBRATO_VOLUME_SLIDE, 0x02};
    at(3) = XmCell{0, 0, 0, EFFECT_VOLUME_SLIDE, 0x00};   // repeats effect 6's slide
    at(4) = XmCell{0, 0, 0, EFFECT_VIBRATO_VOLUME_SLIDE, 0x00};
    at(5) = XmCell{0, 0, 0, EFFECT_VOLUME_SLIDE, 0xF0};   // held at 64
    begin();
    // Effect slides skip the first tick, unlike those of the volume column, so a row of 6 ticks
    // slides 5 times: 20 + 5 x 4 = 40, then 60, then 60 - 5 x 2 = 50. The last row would reach 30
    // + 5 x 15 = 105 and stops at 64.
    const int32_t after_row[] = {40, 60, 50, 40, 30, 64};
    for (int32_t expected : after_row) {
        play_row(song.get());
        EXPECT_EQ(channel().volume, expected) << "row " << song->row;
    }
}

TEST_F(Effects, PortamentoDownKeepsItsSpeed) {
    at(0) = XmCell{49, 1, 0, EFFECT_PORTA_DOWN, 0x00};  // no speed yet: no slide
    at(1) = XmCell{0, 0, 0, EFFECT_PORTA_DOWN, 0x03};
    at(2) = XmCell{0, 0, 0, EFFECT_PORTA_DOWN, 0x00};
    at(3) = XmCell{0, 0, 0, 0, 0};
    begin();
    // The parameter counts in steps of 4 period units: speed 3 adds 12 on each of 5 ticks, 60 a
    // row. The last cell is empty, so the slide ends but the period stays.
    const int32_t after_row[] = {4608, 4608 + 5 * 12, 4608 + 10 * 12, 4608 + 10 * 12};
    for (int32_t expected : after_row) {
        play_row(song.get());
        EXPECT_EQ(channel().period, expected) << "row " << song->row;
    }
    EXPECT_EQ(voice().frequency, int32_t(8363 * std::exp2(-120.0 / 768)));
}

TEST_F(Effects, VibratoKeepsSpeedAndDepthAndReachesItsDeepest) {
    at(0) = XmCell{49, 1, 0, EFFECT_VIBRATO, 0x4F};
    at(1) = XmCell{0, 0, 0, EFFECT_VIBRATO, 0x00};
    at(2) = XmCell{0, 0, 0, EFFECT_VIBRATO, 0x00};
    begin();
    int32_t lowest = 0, highest = 0;
    // Three rows of 5 steps take the phase from 0 through 60 in fours, wrapping on the way, so it
    // lands on 16 and on -16, where the swing is widest.
    for (int tick = 0; tick < 18; ++tick) {
        int8_t phase = channel().vibrato_position;
        play_tick(song.get());
        // Tick 0 computes from the phase without stepping it.
        EXPECT_EQ(channel().vibrato_position, tick % 6 == 0 ? phase : int8_t(phase + 4 > 31 ? phase - 60 : phase + 4));
        lowest = std::min(lowest, channel().period_delta);
        highest = std::max(highest, channel().period_delta);
    }
    EXPECT_EQ(channel().vibrato_speed, 4);
    EXPECT_EQ(channel().vibrato_depth, 15);
    EXPECT_EQ(lowest, -116);
    EXPECT_EQ(highest, 116);
}

TEST_F(Effects, VolumeColumnVibratoWithEffectVibratoStepsTwice) {
    description = song_of(1, 8, 3);
    at(0) = XmCell{49, 1, 0xB8, EFFECT_VIBRATO, 0x40};
    begin();
    play_row(song.get());
    EXPECT_EQ(channel().vibrato_depth, 8);
    EXPECT_EQ(channel().vibrato_position, 2 * 2 * 4);  // two ticks, two steps each
}

TEST_F(Effects, KeyOffIsAStateUntilTheNextInstrument) {
    for (bool by_effect : {false, true}) {
        SCOPED_TRACE(by_effect ? "effect 20" : "key-off note");
        description = song_of(1, 8, 3);
        description.instruments[0].fadeout = 0x1000;  // stored doubled: 8192 a tick
        at(0) = XmCell{49, 1, 0, 0, 0};
        at(1) = by_effect ? XmCell{0, 0, 0, EFFECT_KEY_OFF, 0x55} : XmCell{97, 0, 0, 0, 0};
        at(2) = XmCell{49, 0, 0, 0, 0};  // a note alone stays silent
        at(4) = XmCell{49, 1, 0, 0, 0};  // an instrument brings it back
        begin();
        play_row(song.get());
        EXPECT_EQ(voice().level, 95);
        play_tick(song.get());
        EXPECT_EQ(channel().key_off, 1);
        // The sound stops on the key-off tick itself because the envelope volume drops to 0. The
        // fade still runs down behind it, by 8192 a tick, and is used up after 8 ticks.
        EXPECT_EQ(channel().envelope_volume, 0);
        EXPECT_EQ(channel().fade, 65536 - 8192);
        EXPECT_EQ(voice().level, 0);
        play_ticks(song.get(), 2);
        EXPECT_EQ(channel().fade, 65536 - 3 * 8192);
        play_row(song.get());
        EXPECT_EQ(voice().level, 0);
        EXPECT_NE(voice().sample, nullptr);  // triggered all the same
        play_row(song.get());
        EXPECT_EQ(channel().fade, 0);        // never below 0
        EXPECT_EQ(voice().level, 0);
        play_tick(song.get());
        EXPECT_EQ(channel().key_off, 0);
        EXPECT_EQ(channel().fade, 65536);
        EXPECT_EQ(voice().level, 95);
    }
}

TEST_F(Effects, MissingInstrumentsAndSlotsGiveTheEmptySample) {
    struct Case {
        const char* what;
        uint8_t instrument;
        uint8_t slot;  // note-map entry of instrument 2 for every note
    };
    const Case cases[] = {{"instrument beyond the song", 5, 0}, {"slot 16 or more", 2, 20}, {"slot without a sample", 2, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        description = song_of(1, 8, 6);
        description.instruments.push_back(xm_one_sample_instrument(tone(40, 200)));
        std::fill(std::begin(description.instruments[1].note_map), std::end(description.instruments[1].note_map), c.slot);
        at(0) = XmCell{49, c.instrument, 0, 0, 0};
        begin();
        play_tick(song.get());
        EXPECT_EQ(voice().sample, &empty_sample);
        EXPECT_EQ(channel().volume, 0);
        EXPECT_EQ(channel().pan, 0);
        EXPECT_EQ(voice().level, 0);
    }
}

TEST_F(Effects, NoteWithoutAnyInstrumentYetSoundsSilently) {
    at(0) = XmCell{49, 0, 0, 0, 0};
    begin();
    play_tick(song.get());
    EXPECT_EQ(voice().sample, song->instruments[0].samples[0]);
    EXPECT_EQ(voice().frequency, 8363);
    // The start leaves the channel's volume, envelope and fade at 0, so the voice gets a sample
    // and a pitch but no level.
    EXPECT_EQ(voice().level, 0);
}

TEST_F(Effects, InstrumentAloneResetsWithoutRestarting) {
    at(0) = XmCell{49, 1, 0x20, 0, 0};
    at(1) = XmCell{0, 1, 0, 0, 0};
    begin();
    play_row(song.get());
    EXPECT_EQ(channel().volume, 16);
    play_tick(song.get());
    EXPECT_EQ(channel().voice, &voice_table[0]);  // a restart would have moved to the twin
    EXPECT_EQ(channel().volume, 48);
    EXPECT_EQ(voice().level, 95);
}

TEST_F(Effects, PortamentoCellRestartsTheOldNoteAtTheOldPeriod) {
    description.instruments.push_back(xm_one_sample_instrument(tone(20, 0)));
    at(0) = XmCell{49, 1, 0, 0, 0};
    at(1) = XmCell{61, 2, 0, EFFECT_TONE_PORTA, 0x10};
    begin();
    play_row(song.get());
    play_tick(song.get());
    EXPECT_EQ(channel().note, 48);
    // The cell names instrument 2 and a note an octave up, but the channel keeps its old note and
    // instrument; the new note shows in the target period, 4608 - 768 = 3840.
    EXPECT_EQ(channel().instrument, 0);
    EXPECT_EQ(channel().period, 4608);
    EXPECT_EQ(channel().target_period, 4608 - 12 * 64);
    EXPECT_EQ(channel().voice, &voice_table[32]);  // restarted on the twin
    EXPECT_EQ(voice().sample, song->instruments[0].samples[0]);
    EXPECT_EQ(channel().volume, 48);                // reset from the old sample
}

TEST_F(Effects, NoteDelayColumnTakesThePitchWithoutRestarting) {
    at(0) = XmCell{49, 1, 0, 0, 0};
    at(1) = XmCell{61, 0, 0xF0, 0, 0};
    begin();
    play_row(song.get());
    play_tick(song.get());
    EXPECT_EQ(channel().voice, &voice_table[0]);
    EXPECT_EQ(channel().period, 3840);
    EXPECT_EQ(voice().frequency, 16726);
}

TEST_F(Effects, EndlessSlidesHoldAtTheEndOfTheRange) {
    at(0) = XmCell{49, 1, 0xE8, EFFECT_PORTA_DOWN, 0xFF};
    begin();
    play_tick(song.get());
    // From here one pan step of 8 or one period step of 255 x 4 = 1020 would pass the end of the
    // type. The additions must stop at INT32_MAX, since signed overflow is undefined.
    channel().pan = INT32_MAX - 3;
    channel().period = INT32_MAX - 100;
    play_row(song.get());
    EXPECT_EQ(channel().pan, INT32_MAX);
    EXPECT_EQ(channel().period, INT32_MAX);
    EXPECT_EQ(voice().pan, 255);
    EXPECT_EQ(voice().frequency, 0);
    // 100 x 2^32 / 44100 = 9739154.9, cut to a whole number. The voice steps at this rate although
    // its frequency reads 0.
    EXPECT_EQ(voice().step_frac, 9739154u);  // the step of 100 Hz
}

// The channel's fields, to compare two channels as a whole.
auto fields(const Channel& c) {
    // make_tuple copies the values, so a result outlives the next begin. A field added to Channel
    // must be added here as well, or changes to it go unnoticed.
    return std::make_tuple(c.note, c.flags, c.voice, c.period, c.volume, c.pan, c.period_delta, c.envelope_volume,
                           c.envelope_pan, c.fade, c.key_off, c.instrument, c.real_note, c.target_period,
                           c.porta_down_speed, c.volume_slide, c.vibrato_position, c.vibrato_speed, c.vibrato_depth);
}

TEST_F(Effects, OnlyThePlayedEffectsChangeAnythingAndOddNotesNothing) {
    auto play = [&](XmCell second_row) {
        description = song_of(1, 8, 3);
        at(0) = XmCell{49, 1, 0, 0, 0};
        at(1) = second_row;
        begin();
        play_row(song.get());
        // The comparison is made after tick 2 of the row, where an arpeggio in a linear song still
        // stands 7 semitones up; after tick 3 it would be back at 0 and look like the plain row.
        play_row(song.get());
        return std::make_tuple(fields(channel()), song->speed, song->bpm, song->samples_per_tick);
    };
    const auto plain = play(XmCell{0, 0, 0, 0, 0});
    // The set that tools report as played is exactly the set that acts.
    for (int effect = 0; effect <= 40; ++effect) {
        const uint8_t number = static_cast<uint8_t>(effect == 40 ? 200 : effect);
        EXPECT_EQ(play(XmCell{0, 0, 0, number, 0x37}) != plain, effect_played(number)) << "effect " << int(number);
    }
    // 97 is the key-off note; these larger numbers must act like an empty cell.
    for (uint8_t note : {98, 120, 254}) {
        EXPECT_EQ(play(XmCell{note, 0, 0, 0, 0}), plain) << "note " << int(note);
    }
}

}  // namespace
