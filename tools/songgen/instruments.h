// The song's eight instruments, each one synthesised sample: three drums, a
// hi-hat, and the bass, lead, pad and bell. Generator thread only.
#pragma once
#include <cstdint>
#include <vector>

#include "tools/xm_writer/xm_writer.h"

// Instrument numbers as the patterns use them (1-based).
enum SongInstrument : uint8_t {
    INSTRUMENT_KICK = 1,
    INSTRUMENT_SNARE,
    INSTRUMENT_RIM,
    INSTRUMENT_HAT,
    INSTRUMENT_BASS,
    INSTRUMENT_LEAD,
    INSTRUMENT_PAD,
    INSTRUMENT_BELL,
    SONG_INSTRUMENT_COUNT = INSTRUMENT_BELL
};

// Each instrument's default volume (0 to 64): the patterns leave the volume
// column empty where a note is to play at it.
uint8_t instrument_default_volume(uint8_t instrument);

// All instruments in number order.
std::vector<XmInstrument> song_instruments();
