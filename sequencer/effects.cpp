// Row and tick effects on the channel table. Thread of play_tick.
#include "sequencer/effects.h"

#include <cmath>
#include <iterator>

#include "sequencer/amiga_period.h"
#include "sequencer/voice_update.h"

// Carries out the pattern cells of the current row on the channel table. process_row takes up
// notes, instruments and the effects' start values; process_tick then repeats the continuing
// effects on the same cells. Both clear the flags and the period offset of a channel, let the cell
// change its state, and finish with update_voice, which receives the collected flags. Effect
// parameters live in the channel between calls, so a later cell with parameter 0 can go on with
// the earlier value.
static bool is_note(uint8_t note) { return note != 0 && note <= LAST_NOTE; }

static bool is_portamento(const PatternCell* cell) {
    return cell->effect == EFFECT_TONE_PORTA || cell->effect == EFFECT_TONE_PORTA_VOLUME_SLIDE;
}

// Clamps to 0 to 64, so a slide of 15 up from 60 stops at 64.
static void volume_add(Channel* channel, int32_t amount) {
    int32_t volume = channel->volume + amount;
    channel->volume = volume < 0 ? 0 : (volume > 64 ? 64 : volume);
    channel->flags |= UPDATE_VOLUME;
}

// Unclamped, as the voice update clamps what it hands on, but held inside
// the 32-bit range for a slide that runs for weeks.
static void pan_add(Channel* channel, int32_t amount) {
    int64_t pan = static_cast<int64_t>(channel->pan) + amount;
    channel->pan = pan > INT32_MAX ? INT32_MAX : (pan < INT32_MIN ? INT32_MIN : static_cast<int32_t>(pan));
    channel->flags |= UPDATE_PAN;
}

// Takes one step per call, on rows as well as ticks: a fadeout of 1024 brings 65536 to 0 in 64
// calls.
static void fade_out(Channel* channel, const Instrument* instrument) {
    int32_t fade = channel->fade - instrument->fadeout;
    channel->fade = fade < 0 ? 0 : fade;
    channel->flags |= UPDATE_VOLUME;
}

// Effects 6 and 10 share this memory: the high nibble slides up, else the
// low nibble slides down.
static void volume_slide(Channel* channel) {
    // Parameter 0x35 slides up by 3 and ignores the 5; 0x05 slides down by 5.
    int32_t up = channel->volume_slide >> 4;
    int32_t down = channel->volume_slide & 15;
    volume_add(channel, up != 0 ? up : -down);
}

// Neither pointer returned is null: an instrument index past the song's count gives the empty
// pair, and an unmapped slot gives the empty sample with the real instrument. Callers can
// therefore read sample and instrument fields without a test.
SampleChoice find_sample(const Song* song, const Channel* channel) {
    if (channel->instrument >= song->instrument_count) return {&empty_instrument, &empty_sample};
    Instrument* instrument = &song->instruments[channel->instrument];
    uint8_t slot = instrument->note_map[channel->note];
    Sample* sample = slot < std::size(instrument->samples) ? instrument->samples[slot] : nullptr;
    return {instrument, sample != nullptr ? sample : &empty_sample};
}

void reset_channel(Channel* channel, const Sample* sample) {
    channel->volume = sample->default_volume;
    channel->pan = static_cast<int32_t>(sample->pan);
    channel->envelope_volume = 64;  // full
    channel->envelope_pan = 32;     // centre: the channel pan as it is
    channel->fade = 65536;          // full, 1.0 in 16.16
    channel->key_off = 0;
    channel->vibrato_position = 0;
    // Added to the flags rather than assigned, so a trigger that process_row has just set
    // survives. An instrument without a note resets volume and pan but sets no trigger.
    channel->flags |= UPDATE_VOLUME | UPDATE_PAN;
}

void apply_volume_column(Channel* channel, uint8_t volume) {
    int32_t y = volume & 15;
    // Setting the volume is tested on the whole byte; the remaining commands are told apart by the
    // high nibble alone.
    if (volume >= VOLUME_SET_LOWEST && volume <= VOLUME_SET_HIGHEST) {
        channel->volume = volume - VOLUME_SET_LOWEST;
        channel->flags |= UPDATE_VOLUME;
        return;
    }
    switch (volume >> 4) {
    // Normal and fine slides do the same here; they differ in that volume_column_tick repeats only
    // the normal ones.
    case VOLUME_SLIDE_DOWN:
    case VOLUME_FINE_DOWN: volume_add(channel, -y); break;
    case VOLUME_SLIDE_UP:
    case VOLUME_FINE_UP: volume_add(channel, y); break;
    // A nibble of 0 is stored too, unlike in effect_row, where 0 keeps the remembered speed or
    // depth.
    case VOLUME_VIBRATO_SPEED: channel->vibrato_speed = static_cast<uint8_t>(y); break;
    case VOLUME_VIBRATO: channel->vibrato_depth = static_cast<uint8_t>(y); break;
    case VOLUME_SET_PAN:
        channel->pan = 16 * y;
        channel->flags |= UPDATE_PAN;
        break;
    case VOLUME_PAN_LEFT: pan_add(channel, -y); break;
    case VOLUME_PAN_RIGHT: pan_add(channel, y); break;
    // process_row has already set the trigger for the note, so it is taken back here before
    // update_voice sees the flags.
    case VOLUME_TONE_PORTA: channel->flags &= static_cast<uint8_t>(~UPDATE_TRIGGER); break;
    default: break;
    }
}

// The part of the volume column that runs on every tick but the first.
static void volume_column_tick(Channel* channel, uint8_t volume) {
    int32_t y = volume & 15;
    switch (volume >> 4) {
    case VOLUME_SLIDE_DOWN: volume_add(channel, -y); break;
    case VOLUME_SLIDE_UP: volume_add(channel, y); break;
    case VOLUME_VIBRATO:
        channel->vibrato_depth = static_cast<uint8_t>(y);
        apply_vibrato(channel);
        advance_vibrato(channel);
        break;
    case VOLUME_PAN_LEFT: pan_add(channel, -y); break;
    case VOLUME_PAN_RIGHT: pan_add(channel, y); break;
    default: break;
    }
}

void apply_vibrato(Channel* channel) {
    // The sine weight of the phase, 0 to 255: 64 phase steps per cycle, with
    // the constant 3.141592 (so that positions 16 and -16 give 255, not 256).
    double angle = channel->vibrato_position * 2 * 3.141592 / 64;
    int32_t weight = static_cast<int32_t>(std::fabs(std::sin(angle)) * 256);
    // At position 16 with depth 8, weight 255 gives 2040 >> 7 = 15, times 4 = 60 units, just under
    // a semitone of 64 in the linear table.
    int32_t depth = ((weight * channel->vibrato_depth) >> 7) * 4;
    channel->period_delta = channel->vibrato_position >= 0 ? -depth : depth;
    channel->flags |= UPDATE_FREQUENCY;
}

void advance_vibrato(Channel* channel) {
    int32_t position = channel->vibrato_position + static_cast<int8_t>(channel->vibrato_speed);
    // One subtraction is enough, since the speed is at most 15: position 30 with speed 4 gives 34,
    // which wraps to -30.
    if (position > 31) position -= 64;
    channel->vibrato_position = static_cast<int8_t>(position);
}

// Cells lie row after row, so with 8 channels row 2 begins at cell 16. The stride is the song's
// own channel count, not the limited count from song_channels, or rows of a wider song would be
// misread.
const PatternCell* current_row(const Song* song) {
    const Pattern* pattern = &song->patterns[song->order_table[song->order]];
    return pattern->cells + song->row * song->channel_count;
}

static void effect_row(Song* song, Channel* channel, const PatternCell* cell) {
    uint8_t p = cell->parameter;
    switch (cell->effect) {
    case EFFECT_PORTA_DOWN:
        if (p != 0) channel->porta_down_speed = p;
        break;
    case EFFECT_VIBRATO:
        // Each nibble has its own memory: parameter 0x40 sets speed 4 and keeps the old depth.
        if ((p >> 4) != 0) channel->vibrato_speed = p >> 4;
        if ((p & 15) != 0) channel->vibrato_depth = p & 15;
        // Applies the offset without advancing the position, which moves on only in the tick work.
        apply_vibrato(channel);
        break;
    case EFFECT_VIBRATO_VOLUME_SLIDE:
        if (p != 0) channel->volume_slide = p;
        apply_vibrato(channel);
        break;
    case EFFECT_VOLUME_SLIDE:
        if (p != 0) channel->volume_slide = p;
        break;
    case EFFECT_SPEED:
        // Values from 32 up are a BPM, which also meets set_bpm's minimum of 1.
        if (p < 32) {
            song->speed = p;
        } else {
            set_bpm(song, p);
        }
        break;
    default: break;
    }
}

static void effect_tick(Song* song, Channel* channel, const PatternCell* cell) {
    uint8_t p = cell->parameter;
    switch (cell->effect) {
    case EFFECT_ARPEGGIO:
        if (p == 0) break;
        if ((song->flags & SONG_FLAG_LINEAR) != 0) {
            int32_t phase = song->tick % 3;
            if (phase == 1) channel->period_delta = 64 * (p >> 4);
            if (phase == 2) channel->period_delta = 64 * (p & 15);
        }
        channel->flags |= UPDATE_FREQUENCY;
        break;
    case EFFECT_PORTA_DOWN: {
        // Unlimited as a slide, but held at the top of the range.
        int64_t period = static_cast<int64_t>(channel->period) + 4 * channel->porta_down_speed;
        channel->period = period > INT32_MAX ? INT32_MAX : static_cast<int32_t>(period);
        channel->flags |= UPDATE_FREQUENCY;
        break;
    }
    case EFFECT_VIBRATO:
        apply_vibrato(channel);
        advance_vibrato(channel);
        break;
    case EFFECT_VIBRATO_VOLUME_SLIDE:
        apply_vibrato(channel);
        advance_vibrato(channel);
        volume_slide(channel);
        break;
    case EFFECT_VOLUME_SLIDE: volume_slide(channel); break;
    default: break;
    }
}

void process_row(Song* song) {
    song->next_row = -1;
    song->next_order = -1;
    const PatternCell* cells = current_row(song);
    int32_t count = song_channels(song);
    for (int32_t n = 0; n < count; ++n) {
        Channel* channel = &channel_table[n];
        const PatternCell* cell = &cells[n];
        bool portamento = is_portamento(cell);
        bool note = is_note(cell->note);
        // Cell numbers count from 1 and 0 means none, hence the subtraction. A portamento cell
        // leaves instrument and note alone, so find_sample below, which reads both, keeps its
        // earlier choice.
        if (cell->instrument != 0 && !portamento) channel->instrument = cell->instrument - 1;
        if (note && !portamento) channel->note = cell->note - 1;
        SampleChoice choice = find_sample(song, channel);
        channel->flags = 0;
        if (note) {
            // Cell note 49 with relative note 0 gives real note 48, so the linear target is 7680 -
            // 3072 = 4608; a finetune of 64 lowers that to 4576.
            channel->real_note = static_cast<uint8_t>(cell->note + choice.sample->relative_note - 1);
            if ((song->flags & SONG_FLAG_LINEAR) != 0) {
                // 7680 = 10 octaves x 12 semitones x 64 units: real note 0 at the top.
                channel->target_period = 7680 - 64 * channel->real_note - choice.sample->finetune / 2;
            } else {
                channel->target_period = amiga_period(channel->real_note, choice.sample->finetune);
            }
            if (!portamento) channel->period = channel->target_period;
            channel->flags = UPDATE_TRIGGER;
        }
        channel->period_delta = 0;
        // Frequency is flagged on every row, even without a note, so that an offset left by the
        // last row's vibrato is dropped from the voice.
        channel->flags |= UPDATE_FREQUENCY | UPDATE_VOLUME;
        if (cell->instrument != 0) reset_channel(channel, choice.sample);
        // Follows the instrument reset so that the column overrides the sample's default volume or
        // pan.
        if (cell->volume != 0) apply_volume_column(channel, cell->volume);
        // Must also follow the reset, which clears key_off: a cell with both an instrument and a
        // key-off ends up keyed off.
        if (cell->note == KEY_OFF || cell->effect == EFFECT_KEY_OFF) channel->key_off = 1;
        if (channel->key_off == 1) {
            channel->envelope_volume = 0;
            fade_out(channel, choice.instrument);
        }
        effect_row(song, channel, cell);
        update_voice(channel, choice.sample, song);
    }
}

// Reads the cells again through current_row, so order and row must stay as they were for
// process_row until the row's last tick is done.
void process_tick(Song* song) {
    const PatternCell* cells = current_row(song);
    int32_t count = song_channels(song);
    for (int32_t n = 0; n < count; ++n) {
        Channel* channel = &channel_table[n];
        const PatternCell* cell = &cells[n];
        SampleChoice choice = find_sample(song, channel);
        channel->period_delta = 0;
        channel->flags = 0;
        if (channel->key_off == 1) fade_out(channel, choice.instrument);
        // Runs before the effect. Vibrato assigns period_delta rather than adding to it, so when
        // column and effect both carry vibrato the effect's offset stands and the position
        // advances twice.
        volume_column_tick(channel, cell->volume);
        effect_tick(song, channel, cell);
        update_voice(channel, choice.sample, song);
    }
}
