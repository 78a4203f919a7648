// Songs for the sequencer tests: described with the XM writer, loaded through
// the loader and put into the start state of playback, as playback_start
// does. Test thread only.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "sequencer/channel.h"
#include "sequencer/tick_sequencer.h"
#include "song/memory_source.h"
#include "song/xm_loader.h"
#include "tests/song/song_check.h"
#include "tools/xm_writer/xm_writer.h"
#include "voices/voice_table.h"

// A looped 32-frame sample with the given header fields.
inline XmSample tone(uint8_t volume = 48, uint8_t pan = 128, int8_t relative_note = 0, int8_t finetune = 0) {
    XmSample sample;
    sample.bits = 16;
    sample.loop = 1;
    sample.loop_start = 0;
    sample.loop_length = 32;
    sample.volume = volume;
    sample.pan = pan;
    sample.relative_note = relative_note;
    sample.finetune = finetune;
    for (int i = 0; i < 32; ++i) sample.frames.push_back(static_cast<int16_t>(i < 16 ? 8000 : -8000));
    return sample;
}

// A song of `channels` channels, one pattern of `rows` empty rows, one
// instrument playing `sample` on every note.
inline XmSong song_of(uint16_t channels, uint16_t rows, uint16_t speed, const XmSample& sample = tone()) {
    XmSong song;
    song.channel_count = channels;
    song.tempo = speed;
    song.bpm = 125;
    song.patterns.push_back(xm_empty_pattern(rows));
    song.patterns[0].cells.resize(size_t(rows) * channels);
    song.instruments.push_back(xm_one_sample_instrument(sample));
    return song;
}

inline XmCell& cell(XmSong& song, size_t pattern, size_t row, size_t channel) {
    return song.patterns[pattern].cells[row * song.channel_count + channel];
}

// The song loaded and in its start state, the voices reset; null when the
// loader refuses it.
inline SongPtr start(const XmSong& description) {
    std::vector<uint8_t> bytes = xm_write(description);
    SongPtr song(memory_source_load(bytes.data(), static_cast<int32_t>(bytes.size())));
    if (song) {
        voice_table_reset();
        sequencer_start(song.get());
    }
    return song;
}

inline void play_ticks(Song* song, int count) {
    for (int i = 0; i < count; ++i) play_tick(song);
}

// Plays the rest of the current row: ticks until the next row is due.
inline void play_row(Song* song) {
    do {
        play_tick(song);
    } while (song->tick != 0);
}

// One channel of `rows` rows at the given speed, one instrument on a tone of
// volume 48, pan 128; set the cells, then begin().
struct OneChannelSong : testing::Test {
    XmSong description = song_of(1, 8, 6);
    SongPtr song;

    XmCell& at(size_t row) { return cell(description, 0, row, 0); }
    void begin() {
        song = start(description);
        ASSERT_NE(song, nullptr);
    }
    Channel& channel() { return channel_table[0]; }
    Voice& voice() { return *channel_table[0].voice; }
};
