// Builds XM files in memory from a plain description: header, patterns,
// instruments and samples, with every raw size and count open to override so
// that a malformed file takes a line or two. Tooling only (tests, the song
// generator, seed files); single-threaded.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Overrides: a field of this type left at XM_AUTO is computed from the rest
// of the description; any other value is written as is (low bits kept).
constexpr int64_t XM_AUTO = -1;

// Header sizes (H, S) up to this are padded with zeros to their length;
// larger ones are written as they are and padded not at all.
constexpr int64_t XM_PADDING_LIMIT = 0xFFFF;

struct XmCell {
    uint8_t note;
    uint8_t instrument;
    uint8_t volume;
    uint8_t effect;
    uint8_t parameter;
};

enum XmPacking : uint8_t {
    XM_PACKED,  // every cell as a flag byte and the fields it names
    XM_RAW,     // every cell as five plain bytes (notes below 128 only)
    XM_EMPTY,   // no data at all, D = 0
};

struct XmPattern {
    uint16_t row_count = 64;
    std::vector<XmCell> cells;  // row-major; missing cells are empty
    XmPacking packing = XM_PACKED;
    int64_t header_length = 9;
    int64_t data_size = XM_AUTO;  // D
    std::vector<uint8_t> raw_data;  // when not empty: written instead of the cells
};

struct XmEnvelopePoint {
    uint16_t x;
    uint16_t y;
};

struct XmSample {
    uint8_t bits = 8;          // 8 or 16
    uint8_t loop = 0;          // type bits 0 and 1: 1 forward, 2 ping-pong
    uint32_t loop_start = 0;   // in frames
    uint32_t loop_length = 0;  // in frames
    uint8_t volume = 64;
    int8_t finetune = 0;
    uint8_t pan = 128;
    int8_t relative_note = 0;
    std::string name;
    std::vector<int16_t> frames;  // plain values; the writer delta-codes them
    // Raw overrides of the header fields, in bytes as stored.
    int64_t length_bytes = XM_AUTO;
    int64_t loop_start_bytes = XM_AUTO;
    int64_t loop_length_bytes = XM_AUTO;
    int64_t type = XM_AUTO;
    std::vector<uint8_t> raw_data;  // when not empty: written instead of the frames
};

struct XmInstrument {
    std::string name;
    std::vector<XmSample> samples;
    uint8_t note_map[96] = {};
    XmEnvelopePoint volume_envelope[12] = {};
    XmEnvelopePoint panning_envelope[12] = {};
    uint8_t volume_point_count = 0;
    uint8_t panning_point_count = 0;
    uint8_t volume_sustain = 0;
    uint8_t volume_loop_start = 0;
    uint8_t volume_loop_end = 0;
    uint8_t panning_sustain = 0;
    uint8_t panning_loop_start = 0;
    uint8_t panning_loop_end = 0;
    uint8_t volume_type = 0;
    uint8_t panning_type = 0;
    uint8_t vibrato_type = 0;
    uint8_t vibrato_sweep = 0;
    uint8_t vibrato_depth = 0;
    uint8_t vibrato_rate = 0;
    uint16_t fadeout = 0;
    int64_t header_size = XM_AUTO;         // S: 263 with samples, 29 without
    int64_t sample_count = XM_AUTO;        // N as stored
    int64_t sample_header_size = 40;
};

struct XmSong {
    std::string name = "untitled";
    std::string tracker = "xm_writer";
    uint16_t version = 0x0104;
    uint16_t restart_position = 0;
    uint16_t channel_count = 4;
    uint16_t flags = 1;
    uint16_t tempo = 6;
    uint16_t bpm = 125;
    std::vector<uint8_t> orders = {0};  // at most 256 are stored
    std::vector<XmPattern> patterns;
    std::vector<XmInstrument> instruments;
    int64_t header_size = 276;  // H; bytes beyond 276 are written as zeros
    int64_t song_length = XM_AUTO;
    int64_t pattern_count = XM_AUTO;
    int64_t instrument_count = XM_AUTO;
};

// The whole file.
std::vector<uint8_t> xm_write(const XmSong& song);

// The whole file written to path; false when it cannot be written whole.
bool xm_write_file(const char* path, const XmSong& song);

// A pattern of the given rows whose cells are all empty, stored packed.
XmPattern xm_empty_pattern(uint16_t row_count = 64);

// An instrument with one sample, every note mapped to it.
XmInstrument xm_one_sample_instrument(const XmSample& sample);
