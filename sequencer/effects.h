// The row and tick work on the channels: taking over a cell's note and
// instrument, the sample lookup, the instrument reset, the volume column,
// key-off and the supported effects. Each channel's work ends with its voice
// update. Runs on the thread that runs play_tick.
#pragma once
#include <cstdint>

#include "sequencer/channel.h"

// Effect numbers as stored in PatternCell.effect (10 is A, 35 is Z). Every
// number not named here changes nothing.
constexpr uint8_t EFFECT_ARPEGGIO = 0;
constexpr uint8_t EFFECT_PORTA_DOWN = 2;
constexpr uint8_t EFFECT_TONE_PORTA = 3;
constexpr uint8_t EFFECT_VIBRATO = 4;
constexpr uint8_t EFFECT_TONE_PORTA_VOLUME_SLIDE = 5;
constexpr uint8_t EFFECT_VIBRATO_VOLUME_SLIDE = 6;
constexpr uint8_t EFFECT_VOLUME_SLIDE = 10;
constexpr uint8_t EFFECT_SPEED = 15;
constexpr uint8_t EFFECT_KEY_OFF = 20;

// The effects that act on the channels, one bit per number: the set that
// tools name to a composer as played. Effects 3 and 5 are not in it: a
// tone-portamento cell keeps the channel's note, instrument and period (a note
// restarts the sample at the old pitch), and nothing slides.
constexpr uint64_t effect_bit(uint8_t effect) { return effect < 64 ? uint64_t{1} << effect : 0; }
constexpr uint64_t PLAYED_EFFECTS = effect_bit(EFFECT_ARPEGGIO) | effect_bit(EFFECT_PORTA_DOWN) |
                                    effect_bit(EFFECT_VIBRATO) | effect_bit(EFFECT_VIBRATO_VOLUME_SLIDE) |
                                    effect_bit(EFFECT_VOLUME_SLIDE) | effect_bit(EFFECT_SPEED) |
                                    effect_bit(EFFECT_KEY_OFF);
constexpr bool effect_played(uint8_t effect) { return (PLAYED_EFFECTS & effect_bit(effect)) != 0; }

// Volume-column commands: 0x10 to 0x50 set the volume; from 0x60 up the high
// nibble names the command and the low nibble is its value. Bytes 0x01 to
// 0x0F and 0x51 to 0x5F do nothing.
constexpr uint8_t VOLUME_SET_LOWEST = 0x10;
constexpr uint8_t VOLUME_SET_HIGHEST = 0x50;
constexpr uint8_t VOLUME_SLIDE_DOWN = 0x6;       // on every tick of the row, the first too
constexpr uint8_t VOLUME_SLIDE_UP = 0x7;         // on every tick of the row, the first too
constexpr uint8_t VOLUME_FINE_DOWN = 0x8;        // once, on the first tick
constexpr uint8_t VOLUME_FINE_UP = 0x9;          // once, on the first tick
constexpr uint8_t VOLUME_VIBRATO_SPEED = 0xA;
constexpr uint8_t VOLUME_VIBRATO = 0xB;          // sets the depth; vibrato on the other ticks
constexpr uint8_t VOLUME_SET_PAN = 0xC;
constexpr uint8_t VOLUME_PAN_LEFT = 0xD;         // on every tick of the row, the first too
constexpr uint8_t VOLUME_PAN_RIGHT = 0xE;        // on every tick of the row, the first too
constexpr uint8_t VOLUME_TONE_PORTA = 0xF;       // the note takes its pitch without restarting; no slide

// The highest cell note; values from 97 to 254 act as no note, 255 is KEY_OFF.
constexpr uint8_t LAST_NOTE = 96;

struct SampleChoice {
    Instrument* instrument;
    Sample* sample;
};

// The channel's instrument and the sample its note maps to; empty_instrument
// and empty_sample where the song has none.
SampleChoice find_sample(const Song* song, const Channel* channel);

// The instrument reset: volume and pan from the sample, envelopes and fade
// up, key-off cleared, vibrato phase 0.
void reset_channel(Channel* channel, const Sample* sample);

// The tick-0 part of a non-zero volume-column byte.
void apply_volume_column(Channel* channel, uint8_t volume);

// Channel.period_delta from the vibrato phase and depth.
void apply_vibrato(Channel* channel);

// One vibrato step: the phase moves by the speed and stays within -32 to 31.
void advance_vibrato(Channel* channel);

// The cells of row Song.row of the pattern at order Song.order.
const PatternCell* current_row(const Song* song);

// Tick 0 of a row, for every channel in order.
void process_row(Song* song);

// Every other tick of the row, for every channel in order.
void process_tick(Song* song);
