// The XM loader and the song's life cycle. Main thread, start-up; song_free
// stops the feeder thread (through song_player_binding) before it releases.
//
// The loader reads the file in one forward pass through the SongFile
// operations and takes the file at its word, except where a field would make
// it read, write or allocate beyond what the file holds or the player
// supports: then the load fails with a reason in load_report.
#include "song/xm_loader.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "platform/message_box.h"

LoadReport load_report;

namespace {

// The header and the instrument block are read straight into these runs of
// fields, as the file stores them (little-endian, like both targets).
static_assert(offsetof(Song, restart_position) == offsetof(Song, song_length) + 2 &&
                  offsetof(Song, channel_count) == offsetof(Song, song_length) + 4,
              "song length, restart and channel count are one 6-byte run");
static_assert(offsetof(Song, flags) == offsetof(Song, instrument_count) + 2 &&
                  offsetof(Song, default_speed) == offsetof(Song, instrument_count) + 4 &&
                  offsetof(Song, default_bpm) == offsetof(Song, instrument_count) + 6 &&
                  offsetof(Song, order_table) == offsetof(Song, instrument_count) + 8,
              "instrument count to order table is one 264-byte run");
static_assert(offsetof(Instrument, fadeout) == offsetof(Instrument, volume_point_count) + 14,
              "the fourteen single bytes and the fade-out are one 16-byte run");
static_assert(offsetof(Sample, loop_start) == offsetof(Sample, length) + 4 &&
                  offsetof(Sample, loop_length) == offsetof(Sample, length) + 8 &&
                  offsetof(Sample, default_volume) == offsetof(Sample, length) + 12 &&
                  offsetof(Sample, finetune) == offsetof(Sample, length) + 13,
              "length to finetune is one 14-byte run");

constexpr char IDENTIFICATION[] = "Extended Module: ";
constexpr int32_t IDENTIFICATION_LENGTH = 17;
constexpr int32_t HEADER_SIZE_OFFSET = 60;  // H counts from here
constexpr int32_t HEADER_RUN_BYTES = 2 + 2 + 2 + 2 + 256;  // instrument count .. order table
constexpr int32_t PATTERN_HEADER_BYTES = 4 + 1 + 2 + 2;   // length, packing, rows, D
constexpr int32_t EMPTY_PATTERN_ROWS = 64;
constexpr int32_t ENVELOPE_BYTES = 12 * 4;        // 12 points of two u16
constexpr int32_t SAMPLE_NAME_SKIP = 1 + 22;      // reserved byte and name
constexpr int32_t INSTRUMENT_NAME_SKIP = 22 + 1;  // name and type
constexpr int32_t SAMPLE_SLACK_BYTES = 16;        // zeros after the last frame
constexpr uint8_t NOTE_KEY_OFF_IN_FILE = 97;
constexpr uint8_t HIGHEST_INSTRUMENT = 128;

bool fail(SongFile* file, LoadStatus status) {
    load_report.status = status;
    load_report.position = songfile_tell(file);
    return false;
}

// A read that delivers fewer bytes than asked means the file ends early.
bool read_exact(void* buffer, int32_t count, SongFile* file) {
    if (songfile_read(buffer, count, file) == count) return true;
    return fail(file, LOAD_TRUNCATED);
}

// Moves to an absolute position; one beyond the end means the file ends
// before the block it declares.
bool seek_to(SongFile* file, int64_t position) {
    if (position > load_report.size) {
        songfile_seek(file, load_report.size, 0);
        return fail(file, LOAD_TRUNCATED);
    }
    songfile_seek(file, static_cast<int32_t>(position), 0);
    return true;
}

bool skip(SongFile* file, int32_t count) {
    return seek_to(file, static_cast<int64_t>(songfile_tell(file)) + count);
}

uint16_t u16_at(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] | bytes[1] << 8); }

void* zeroed(size_t count, size_t size) { return count ? std::calloc(count, size) : nullptr; }

// Decodes row_count x channel_count cells from `size` bytes of packed data;
// false when a cell needs bytes beyond them. Bytes left over are ignored.
bool decode_cells(PatternCell* cells, int32_t cell_count, const uint8_t* data, int32_t size) {
    int32_t at = 0;
    for (int32_t i = 0; i < cell_count; ++i) {
        if (at >= size) return false;
        uint8_t fields[5] = {};
        const uint8_t first = data[at++];
        if (first & 0x80) {
            for (int k = 0; k < 5; ++k) {
                if (!(first & (1 << k))) continue;
                if (at >= size) return false;
                fields[k] = data[at++];
            }
        } else {
            if (size - at < 4) return false;
            fields[0] = first;
            std::memcpy(fields + 1, data + at, 4);
            at += 4;
        }
        if (fields[0] == NOTE_KEY_OFF_IN_FILE) fields[0] = KEY_OFF;
        if (fields[1] > HIGHEST_INSTRUMENT) fields[1] = 0;
        std::memcpy(&cells[i], fields, sizeof(PatternCell));
    }
    return true;
}

bool load_header(Song* song, SongFile* file, uint16_t* file_patterns) {
    songfile_seek(file, HEADER_SIZE_OFFSET, 0);
    uint8_t header_size[4];
    if (!read_exact(header_size, 4, file) || !read_exact(&song->song_length, 6, file) ||
        !read_exact(file_patterns, 2, file) || !read_exact(&song->instrument_count, HEADER_RUN_BYTES, file))
        return false;
    // Counts are compared unsigned, so that a negative 16-bit value is out of range too.
    const uint16_t song_length = static_cast<uint16_t>(song->song_length);
    const uint16_t channels = static_cast<uint16_t>(song->channel_count);
    if (channels == 0 || channels > MAX_CHANNELS) return fail(file, LOAD_BAD_CHANNEL_COUNT);
    if (song_length == 0 || song_length > MAX_ORDERS) return fail(file, LOAD_BAD_SONG_LENGTH);
    if (*file_patterns > MAX_PATTERNS) return fail(file, LOAD_TOO_MANY_PATTERNS);
    if (static_cast<uint16_t>(song->instrument_count) > MAX_INSTRUMENTS)
        return fail(file, LOAD_TOO_MANY_INSTRUMENTS);
    if (song->default_bpm <= 0) return fail(file, LOAD_BAD_BPM);
    if (static_cast<uint16_t>(song->restart_position) >= song_length) song->restart_position = 0;
    const uint32_t h = static_cast<uint32_t>(header_size[0] | header_size[1] << 8 | header_size[2] << 16) |
                       static_cast<uint32_t>(header_size[3]) << 24;
    return seek_to(file, int64_t{HEADER_SIZE_OFFSET} + h);
}

bool load_patterns(Song* song, SongFile* file, uint16_t file_patterns) {
    int32_t used = 0;
    for (int32_t i = 0; i < song->song_length; ++i)
        if (song->order_table[i] >= used) used = song->order_table[i] + 1;
    song->used_patterns = used;
    const int32_t count = used > file_patterns ? used : file_patterns;
    song->patterns = static_cast<Pattern*>(zeroed(static_cast<size_t>(count), sizeof(Pattern)));
    if (!song->patterns) return fail(file, LOAD_NO_MEMORY);
    song->pattern_count = count;
    const size_t channels = static_cast<size_t>(song->channel_count);
    for (int32_t i = 0; i < count; ++i) {
        Pattern* pattern = &song->patterns[i];
        uint8_t header[PATTERN_HEADER_BYTES];
        int32_t rows = 0;
        uint16_t data_size = 0;
        if (i < file_patterns) {
            if (!read_exact(header, PATTERN_HEADER_BYTES, file)) return false;
            rows = u16_at(header + 5);
            data_size = u16_at(header + 7);
            if (rows > MAX_ROWS) return fail(file, LOAD_TOO_MANY_ROWS);
        }
        // Patterns the orders name but the file lacks, and patterns of 0
        // rows, play as 64 empty rows.
        pattern->row_count = rows ? rows : EMPTY_PATTERN_ROWS;
        pattern->cells = static_cast<PatternCell*>(
            zeroed(static_cast<size_t>(pattern->row_count) * channels, sizeof(PatternCell)));
        if (!pattern->cells) return fail(file, LOAD_NO_MEMORY);
        if (data_size == 0) continue;
        uint8_t* data = static_cast<uint8_t*>(std::malloc(data_size));
        if (!data) return fail(file, LOAD_NO_MEMORY);
        bool ok = read_exact(data, data_size, file);
        if (ok && !decode_cells(pattern->cells, rows * song->channel_count, data, data_size))
            ok = fail(file, LOAD_PATTERN_OVERRUN);
        std::free(data);
        if (!ok) return false;
    }
    return true;
}

// The 40-byte sample header into a fresh Sample; *odd_byte is set when a
// 16-bit sample's byte length is odd (its last byte belongs to no frame).
bool load_sample_header(Sample* sample, SongFile* file, uint8_t* file_bits, uint8_t* file_volume,
                        bool* odd_byte) {
    uint8_t type, pan;
    if (!read_exact(&sample->length, 14, file) || !read_exact(&type, 1, file)) return false;
    // Trackers allow 0 to 64; a larger byte would take the voice levels past
    // the 0 to 255 they are made for.
    *file_volume = sample->default_volume;
    if (sample->default_volume > MAX_SAMPLE_VOLUME) sample->default_volume = MAX_SAMPLE_VOLUME;
    uint32_t length = sample->length;
    uint32_t loop_start = static_cast<uint32_t>(sample->loop_start);
    uint32_t loop_length = static_cast<uint32_t>(sample->loop_length);
    uint8_t loop_mode = LOOP_NONE;
    if (type & 1) loop_mode = LOOP_FORWARD;
    if (type & 2) loop_mode = LOOP_PINGPONG;
    const uint8_t bits = (type & 0x10) ? 16 : 8;
    *file_bits = bits;
    if (loop_mode == LOOP_NONE) {
        loop_start = 0;
        loop_length = length;
    }
    *odd_byte = bits == 16 && (length & 1);
    if (bits == 16) {
        length >>= 1;
        loop_start >>= 1;
        loop_length >>= 1;
    }
    // A loop that ends beyond the sample is cut at the sample's end, so the
    // guard frame stays inside the data.
    if (uint64_t{loop_start} + loop_length > length) {
        if (loop_start > length) loop_start = length;
        loop_length = length - loop_start;
    }
    if (loop_length == 0) {
        loop_start = 0;
        loop_length = length;
        loop_mode = LOOP_NONE;
    }
    // length x 2 + 16 bytes must be an allocatable, readable count.
    if (uint64_t{length} * 2 + SAMPLE_SLACK_BYTES > INT32_MAX) return fail(file, LOAD_SAMPLE_TOO_LARGE);
    sample->length = length;
    sample->loop_start = static_cast<int32_t>(loop_start);
    sample->loop_length = static_cast<int32_t>(loop_length);
    sample->loop_mode = loop_mode;
    sample->bits = bits;
    if (!read_exact(&pan, 1, file) || !read_exact(&sample->relative_note, 1, file)) return false;
    sample->pan = pan;
    if (!skip(file, SAMPLE_NAME_SKIP)) return false;
    // Data longer than the whole file cannot follow; fail before allocating it.
    const int64_t data_bytes = int64_t{length} * bits / 8 + (*odd_byte ? 1 : 0);
    if (data_bytes > load_report.size) return fail(file, LOAD_TRUNCATED);
    if (length == 0) return true;
    sample->data = static_cast<int16_t*>(zeroed(size_t{length} * 2 + SAMPLE_SLACK_BYTES, 1));
    return sample->data ? true : fail(file, LOAD_NO_MEMORY);
}

bool load_sample_data(Sample* sample, SongFile* file, bool odd_byte) {
    const uint32_t length = sample->length;
    if (length) {
        int16_t* frames = sample->data;
        if (sample->bits == 16) {
            if (!read_exact(frames, static_cast<int32_t>(length * 2), file)) return false;
        } else {
            // The bytes go to the start of the buffer and are widened from the
            // last down: frame k's two bytes lie at or above byte k, so no byte
            // is overwritten before it is widened.
            uint8_t* bytes = reinterpret_cast<uint8_t*>(frames);
            if (!read_exact(bytes, static_cast<int32_t>(length), file)) return false;
            for (uint32_t k = length; k-- > 0;)
                frames[k] = static_cast<int16_t>(static_cast<uint16_t>(bytes[k]) << 8);
            sample->bits = 16;
        }
        uint16_t sum = 0;
        for (uint32_t k = 0; k < length; ++k) {
            sum = static_cast<uint16_t>(sum + static_cast<uint16_t>(frames[k]));
            frames[k] = static_cast<int16_t>(sum);
        }
        const int32_t loop_end = sample->loop_start + sample->loop_length;
        if (sample->loop_mode == LOOP_PINGPONG) frames[loop_end] = frames[loop_end - 1];
        if (sample->loop_mode == LOOP_FORWARD) frames[loop_end] = frames[sample->loop_start];
    }
    uint8_t last;
    return !odd_byte || read_exact(&last, 1, file);
}

bool load_instrument(Instrument* instrument, SongFile* file, uint8_t* file_bits, uint8_t* file_volume) {
    const int64_t start = songfile_tell(file);
    uint8_t header_size[4];
    uint16_t sample_count;
    if (!read_exact(header_size, 4, file) || !skip(file, INSTRUMENT_NAME_SKIP) ||
        !read_exact(&sample_count, 2, file))
        return false;
    const uint32_t s = static_cast<uint32_t>(header_size[0] | header_size[1] << 8 | header_size[2] << 16) |
                       static_cast<uint32_t>(header_size[3]) << 24;
    if (sample_count > MAX_SAMPLES) return fail(file, LOAD_TOO_MANY_SAMPLES);
    instrument->sample_count = sample_count;
    if (sample_count == 0) {
        for (Sample*& slot : instrument->samples) slot = &empty_sample;
        return seek_to(file, start + s);
    }
    uint8_t sample_header_size[4];
    if (!read_exact(sample_header_size, 4, file) || !read_exact(instrument->note_map, 96, file) ||
        !read_exact(instrument->volume_envelope, ENVELOPE_BYTES, file) ||
        !read_exact(instrument->panning_envelope, ENVELOPE_BYTES, file) ||
        !read_exact(&instrument->volume_point_count, 16, file))
        return false;
    instrument->fadeout = static_cast<uint16_t>(instrument->fadeout << 1);
    if (instrument->volume_point_count < 2) instrument->volume_type = 0;
    if (instrument->panning_point_count < 2) instrument->panning_type = 0;
    if (!seek_to(file, start + s)) return false;
    bool odd_byte[MAX_SAMPLES] = {};
    for (int32_t j = 0; j < sample_count; ++j) {
        instrument->samples[j] = static_cast<Sample*>(zeroed(1, sizeof(Sample)));
        if (!instrument->samples[j]) return fail(file, LOAD_NO_MEMORY);
        if (!load_sample_header(instrument->samples[j], file, &file_bits[j], &file_volume[j], &odd_byte[j])) return false;
    }
    for (int32_t j = sample_count; j < MAX_SAMPLES; ++j) instrument->samples[j] = &empty_sample;
    for (int32_t j = 0; j < sample_count; ++j)
        if (!load_sample_data(instrument->samples[j], file, odd_byte[j])) return false;
    return true;
}

}  // namespace

const char* load_status_text(LoadStatus status) {
    switch (status) {
        case LOAD_OK: return "loaded";
        case LOAD_NO_FILE: return "the file could not be opened";
        case LOAD_NOT_XM: return "not an XM file (no \"Extended Module: \" at the start)";
        case LOAD_TRUNCATED: return "the file ends before the data it declares";
        case LOAD_BAD_CHANNEL_COUNT: return "channel count is 0 or above 32";
        case LOAD_BAD_SONG_LENGTH: return "song length is 0 or above 256";
        case LOAD_TOO_MANY_PATTERNS: return "more than 256 patterns";
        case LOAD_TOO_MANY_INSTRUMENTS: return "more than 128 instruments";
        case LOAD_BAD_BPM: return "default BPM is 0 or negative";
        case LOAD_TOO_MANY_ROWS: return "a pattern has more than 256 rows";
        case LOAD_PATTERN_OVERRUN: return "packed pattern data runs past its declared size";
        case LOAD_TOO_MANY_SAMPLES: return "an instrument has more than 16 samples";
        case LOAD_SAMPLE_TOO_LARGE: return "a sample is too large";
        case LOAD_NO_MEMORY: return "out of memory";
        case LOAD_STATUS_COUNT: break;
    }
    return "unknown load failure";
}

bool load_xm(Song* song, SongFile* file) {
    load_report = LoadReport{};
    songfile_seek(file, 0, 2);
    load_report.size = songfile_tell(file);
    songfile_seek(file, 0, 0);
    char identification[IDENTIFICATION_LENGTH];
    if (songfile_read(identification, IDENTIFICATION_LENGTH, file) != IDENTIFICATION_LENGTH ||
        std::memcmp(identification, IDENTIFICATION, IDENTIFICATION_LENGTH) != 0)
        return fail(file, LOAD_NOT_XM);
    song->tick_handler = song_player_binding.tick;
    song->global_volume = 64;
    uint16_t file_patterns = 0;
    if (!load_header(song, file, &file_patterns) || !load_patterns(song, file, file_patterns)) return false;
    song->instruments =
        static_cast<Instrument*>(zeroed(static_cast<size_t>(song->instrument_count), sizeof(Instrument)));
    if (song->instrument_count && !song->instruments) return fail(file, LOAD_NO_MEMORY);
    for (int32_t i = 0; i < song->instrument_count; ++i)
        if (!load_instrument(&song->instruments[i], file, load_report.file_bits[i], load_report.file_volume[i]))
            return false;
    load_report.position = songfile_tell(file);
    return true;
}

Song* song_create(const char* name) {
    Song* song = static_cast<Song*>(zeroed(1, sizeof(Song)));
    if (!song) {
        load_report = LoadReport{LOAD_NO_MEMORY, 0, 0, {}};
        return nullptr;
    }
    SongFile* file = songfile_open(name);
    if (!file) {
        std::free(song);
        load_report = LoadReport{LOAD_NO_FILE, 0, 0, {}};
        return nullptr;
    }
    const bool loaded = load_xm(song, file);
    songfile_close(file);
    if (loaded) return song;
    song_free(song);
    return nullptr;
}

bool song_free(Song* song) {
    if (!song) return false;
    if (song_player_binding.busy)
        while (song_player_binding.busy()) {
        }
    if (song_player_binding.stop) song_player_binding.stop(song);
    if (song->instruments) {
        for (int32_t i = 0; i < song->instrument_count; ++i) {
            Instrument* instrument = &song->instruments[i];
            for (int32_t j = 0; j < instrument->sample_count; ++j) {
                Sample* sample = instrument->samples[j];
                if (!sample) continue;
                std::free(sample->data);
                std::free(sample);
            }
        }
        std::free(song->instruments);
    }
    if (song->patterns) {
        for (int32_t i = 0; i < song->pattern_count; ++i) std::free(song->patterns[i].cells);
        std::free(song->patterns);
    }
    std::free(song);
    return true;
}

void load_song() {
    current_song = song_create("XM");
    if (!current_song)
        platform_message_box("Se jodio la cancion.", "Sonabrix", BOX_SYSTEMMODAL | BOX_ICONERROR);
}
