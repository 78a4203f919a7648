// The XM loader and the song's life cycle: load_xm fills a Song from a
// SongFile, song_create / song_free make and release one, load_song creates
// the program's song from the embedded resource. Main thread, start-up
// (song_free may run while the feeder thread plays; it stops playback first).
#pragma once
#include <cstdint>

#include "song/song.h"
#include "song/song_file.h"

// Why the last load failed; LOAD_OK after a successful one.
enum LoadStatus : int32_t {
    LOAD_OK = 0,
    LOAD_NO_FILE,                // the file could not be opened
    LOAD_NOT_XM,                 // no "Extended Module: " identification
    LOAD_TRUNCATED,              // the file ends before the data it declares
    LOAD_BAD_CHANNEL_COUNT,      // 0 or above 32 channels
    LOAD_BAD_SONG_LENGTH,        // 0 or above 256 orders
    LOAD_TOO_MANY_PATTERNS,      // above 256 patterns
    LOAD_TOO_MANY_INSTRUMENTS,   // above 128 instruments
    LOAD_BAD_BPM,                // a default BPM of 0 (or negative)
    LOAD_TOO_MANY_ROWS,          // a pattern of above 256 rows
    LOAD_PATTERN_OVERRUN,        // packed cells run past the pattern's data size
    LOAD_TOO_MANY_SAMPLES,       // an instrument with above 16 samples
    LOAD_SAMPLE_TOO_LARGE,       // a sample whose size overflows
    LOAD_NO_MEMORY,              // an allocation failed
    LOAD_STATUS_COUNT
};

constexpr int32_t MAX_CHANNELS = 32;
constexpr int32_t MAX_ORDERS = 256;
constexpr int32_t MAX_PATTERNS = 256;
constexpr int32_t MAX_ROWS = 256;
constexpr int32_t MAX_INSTRUMENTS = 128;
constexpr int32_t MAX_SAMPLES = 16;

// What the last load_xm / song_create found, for tools to print.
struct LoadReport {
    LoadStatus status;
    int32_t position;  // stream position where the load ended or failed
    int32_t size;      // bytes in the file
    // Each loaded sample's width in the file (8 or 16); Sample.bits is 16
    // for every sample with data once loaded.
    uint8_t file_bits[MAX_INSTRUMENTS][MAX_SAMPLES];
    // Each loaded sample's volume byte as the file holds it; Sample.default_volume
    // is that value kept within 0 to 64.
    uint8_t file_volume[MAX_INSTRUMENTS][MAX_SAMPLES];
};

// The highest sample volume; a file's larger volume byte is taken as this.
constexpr uint8_t MAX_SAMPLE_VOLUME = 64;
extern LoadReport load_report;

// A short English sentence for the status (never null).
const char* load_status_text(LoadStatus status);

// Fills a zero-filled song from the file; false on a rejected file, with the
// reason in load_report. A failed load leaves what it built reachable from
// the song for song_free.
bool load_xm(Song* song, SongFile* file);

// The song from the file opened on `name`, or null on any failure.
Song* song_create(const char* name);

// Stops playback and releases the song; false for a null pointer.
bool song_free(Song* song);

// current_song from the resource of type "XM"; a box when that fails.
void load_song();
