// The channel-to-voice update. Thread of play_tick.
#include "sequencer/voice_update.h"

#include <cmath>
#include <cstdint>

#include "sequencer/mix_rate.h"

int32_t twin_voice(int32_t index) {
    return index < CHANNEL_COUNT ? index + CHANNEL_COUNT : index - CHANNEL_COUNT;
}

// Pan 0 is hard left and 255 hard right.
static void set_targets(Voice* voice, int32_t level, int32_t pan) {
    voice->left_target = level * (255 - pan) / 255;
    voice->right_target = level * pan / 255;
}

static Voice* trigger_note(Channel* channel, Sample* sample) {
    Voice* voice = channel->voice;
    if (voice->sample != nullptr) {
        // The old note ramps down on its own voice while the new one starts
        // on the twin, which begins as a full copy.
        int32_t twin = twin_voice(voice->index);
        voice_table[twin] = *voice;
        voice_table[twin].index = twin;
        voice->volume = 0;
        voice->level = 0;
        voice->left_target = 0;
        voice->right_target = 0;
        voice->released = 1;
        voice = &voice_table[twin];
        channel->voice = voice;
    }
    voice->sample = sample;
    uint32_t loop_end = static_cast<uint32_t>(sample->loop_start) + static_cast<uint32_t>(sample->loop_length);
    if (voice->start_offset >= loop_end) voice->start_offset = 0;
    voice->position = static_cast<int32_t>(voice->start_offset);
    voice->position_frac = 0;
    voice->direction = VOICE_FORWARD;
    voice->start_offset = 0;
    voice->left_level = 0;
    voice->right_level = 0;
    voice->ramp_remaining = 0;
    return voice;
}

static void update_volume(Voice* voice, const Channel* channel, const Song* song) {
    int32_t envelope = channel->volume * channel->envelope_volume;
    float faded = static_cast<float>(static_cast<int64_t>(channel->fade) * envelope);
    // Volume 64, envelope 64, fade 65536 and mix volume 64 make 2^34: 255 / 2^35
    // takes that to 127.5, so a sounding channel reaches level 127 at most.
    constexpr double LEVEL_SCALE = 255.0 / 34359738368.0;  // 255 / 2^35, exact in single precision
    int32_t level = static_cast<int32_t>(song->mix_volume * static_cast<double>(faded) * LEVEL_SCALE);
    voice->volume = level;
    voice->level = level;
    set_targets(voice, level, voice->pan);
}

static void update_pan(Voice* voice, const Channel* channel) {
    // Wide arithmetic: a long unclamped slide may have taken the channel pan
    // far outside 0..255.
    int64_t distance = static_cast<int64_t>(channel->pan) - 128;
    int64_t room = (128 - (distance < 0 ? -distance : distance)) / 32;
    int64_t wide = channel->pan + (static_cast<int64_t>(channel->envelope_pan) - 32) * room;
    int32_t pan = wide < 0 ? 0 : (wide > 255 ? 255 : static_cast<int32_t>(wide));
    voice->pan = pan;
    voice->pan_copy = pan;
    set_targets(voice, voice->volume, pan);
}

static void update_frequency(Voice* voice, int64_t period, const Channel* channel, const Song* song) {
    int32_t frequency;
    if ((song->flags & SONG_FLAG_LINEAR) != 0) {
        // 4608 = 7680 - 64 x 48 is the period of real note 48, which plays at
        // 8363 Hz; 768 = 12 x 64 units make an octave. The delta counts
        // against the period: a positive delta raises the pitch.
        double exponent = (4608.0 - channel->period + channel->period_delta) / 768.0;
        double hz = 8363.0 * std::exp2(exponent);
        frequency = hz >= 2147483647.0 ? INT32_MAX : static_cast<int32_t>(hz);
    } else {
        // The Amiga rule: 14317056 (not 8363 x 1712 = 14317456) over the
        // period; here a positive delta lowers the pitch. The guard keeps
        // the period from 0.
        frequency = static_cast<int32_t>(14317056 / period);
    }
    voice->frequency = frequency;
    // The step, frequency / mix_rate as a 32.32 number, never below that of
    // 100 Hz, and below 256 frames per output frame, the top of the mixer's
    // range (at most 11,289,599 Hz at 44,100 Hz, far above hearing).
    constexpr uint32_t highest = static_cast<uint32_t>(((MAX_STEP >> 32) + 1) * mix_rate - 1);
    uint32_t f = frequency < 100 ? 100u : static_cast<uint32_t>(frequency);
    if (f > highest) f = highest;
    voice->step = static_cast<int32_t>(f / mix_rate);
    voice->step_frac = static_cast<uint32_t>((static_cast<uint64_t>(f % mix_rate) << 32) / mix_rate);
}

void update_voice(Channel* channel, Sample* sample, const Song* song) {
    int64_t period = static_cast<int64_t>(channel->period) + channel->period_delta;
    if (period == 0) channel->flags &= static_cast<uint8_t>(~UPDATE_FREQUENCY);
    Voice* voice = channel->voice;
    if ((channel->flags & UPDATE_TRIGGER) != 0) voice = trigger_note(channel, sample);
    if ((channel->flags & UPDATE_VOLUME) != 0) update_volume(voice, channel, song);
    if ((channel->flags & UPDATE_PAN) != 0) update_pan(voice, channel);
    if ((channel->flags & UPDATE_FREQUENCY) != 0) update_frequency(voice, period, channel, song);
}
