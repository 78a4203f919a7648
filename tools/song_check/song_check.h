// What in a loaded song this player plays differently from a full tracker
// (FastTracker 2): ignored effects and volume-column commands, instrument
// features it does not play, patterns the captions are not laid out for, the
// Amiga frequency table, sample volumes it takes as 64, and whether the file
// fits the room intro.exe leaves for its song (its size packed alone by the
// packer's own coder, an estimate of what it takes in the packed intro.exe).
// Main thread, tools only.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "song/song.h"
#include "song/xm_loader.h"

// Packed bytes intro.exe leaves for its song: 64 KiB less
// intro_without_song.exe, the same program with an empty song resource,
// packed alike. The size stage (scripts/stages/50-windows-exe.sh) measures
// that program and fails when this number promises more than it leaves.
// Kept 2.5 KiB below the room measured last (46,592 bytes), for the
// program's own growth, the packed file's 512-byte steps, and a song
// packing a little worse inside the image than alone.
constexpr int32_t INTRO_SONG_BUDGET = 44032;
constexpr int32_t INTRO_SIZE_LIMIT = 65536;

// One kind of difference: what it is, how many cells, instruments, patterns
// or samples show it (0 where counting means nothing), and where it first
// shows in the order of play.
struct CheckFinding {
    std::string what;   // "effect 9, sample offset: ignored"
    int32_t count;
    const char* unit;   // "cell", "instrument", "pattern" or "sample"
    std::string first;  // "first at order 2 row 16 channel 3"
};

// The differences of a song that the loader accepted, with the report of
// that load (the sample volumes as stored). Orders and rows count from 0,
// channels, instruments and samples as trackers show them (from 1, samples
// from 0).
std::vector<CheckFinding> check_song(const Song* song, const LoadReport* report);

// "effect 9, sample offset: ignored, 14 cells, first at order 2 row 16 channel 3"
std::string check_line(const CheckFinding& finding);

// The size of a song file, packed as the packer packs it, against
// INTRO_SONG_BUDGET; true when it fits. *over (when given) gets the packed
// bytes beyond the budget, 0 when it fits.
bool check_size(const uint8_t* file, int32_t file_size, std::string* line, int32_t* over = nullptr);
