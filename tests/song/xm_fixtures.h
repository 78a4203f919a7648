// Small songs described for the XM writer, shared by the loader tests and
// the fuzz seed generator. Single-threaded.
#pragma once
#include <utility>
#include <vector>

#include "tools/xm_writer/xm_writer.h"

inline XmSample xm_sample_of(std::vector<int16_t> frames, uint8_t bits = 8) {
    XmSample sample;
    sample.bits = bits;
    sample.frames = std::move(frames);
    return sample;
}

// Two patterns with a few notes (one packed, one raw), an 8-bit sample, a
// looped 16-bit sample and an instrument without samples: a song that
// touches every block of the format.
inline XmSong xm_small_song() {
    XmSong song;
    song.orders = {0, 1, 0};
    song.patterns.push_back(xm_empty_pattern(64));
    song.patterns[0].cells.resize(64 * 4);
    song.patterns[0].cells[0] = XmCell{49, 1, 0x40, 0x0F, 0x06};
    song.patterns[0].cells[5] = XmCell{97, 0, 0, 0, 0};
    XmPattern raw = xm_empty_pattern(16);
    raw.packing = XM_RAW;
    raw.cells.resize(16 * 4);
    raw.cells[63] = XmCell{60, 2, 0x20, 0x0A, 0x0F};
    song.patterns.push_back(raw);
    song.instruments.push_back(xm_one_sample_instrument(xm_sample_of({0, 10, -20, 30, 127, -128, 5})));
    XmSample looped = xm_sample_of({1000, -1000, 32767, -32768, 7, 8, 9, 10}, 16);
    looped.loop = 1;
    looped.loop_start = 2;
    looped.loop_length = 4;
    song.instruments.push_back(xm_one_sample_instrument(looped));
    song.instruments.push_back(XmInstrument{});
    return song;
}
