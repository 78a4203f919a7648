// XM file assembly from an XmSong description. Tooling only; single-threaded.
#include "tools/xm_writer/xm_writer.h"

#include <cstdio>

#include <algorithm>

namespace {

// Serialises a song description into a byte vector in file order: fixed header, order table,
// patterns, then instruments with their samples. Every number is appended low byte first and cut
// to its field's width. Pattern and sample data are built in vectors of their own, because the
// headers in front of them store their sizes. Overrides change the stored sizes and counts, while
// the data that follows still comes from the description, so the two can disagree on purpose.
void put8(std::vector<uint8_t>& out, uint64_t value) { out.push_back(static_cast<uint8_t>(value)); }

void put16(std::vector<uint8_t>& out, uint64_t value) {
    put8(out, value);
    put8(out, value >> 8);
}

void put32(std::vector<uint8_t>& out, uint64_t value) {
    put16(out, value);
    put16(out, value >> 16);
}

// A text field of fixed width, cut or padded with zeros.
void put_text(std::vector<uint8_t>& out, const std::string& text, size_t width) {
    for (size_t i = 0; i < width; ++i) put8(out, i < text.size() ? static_cast<uint8_t>(text[i]) : 0);
}

// Since -1 means automatic, a field of all ones has to be given as 0xFFFF or 0xFFFFFFFF. Callers
// cut the result to the field's width.
uint64_t pick(int64_t value, uint64_t automatic) {
    return value == XM_AUTO ? automatic : static_cast<uint64_t>(value);
}

void put_cells(std::vector<uint8_t>& out, const XmPattern& pattern, uint16_t channel_count) {
    // The row and channel counts decide how many cells are written: a short cell list is filled up
    // with empty cells, and cells past the count are dropped.
    const size_t cell_count = static_cast<size_t>(pattern.row_count) * channel_count;
    for (size_t i = 0; i < cell_count; ++i) {
        const XmCell cell = i < pattern.cells.size() ? pattern.cells[i] : XmCell{};
        const uint8_t fields[5] = {cell.note, cell.instrument, cell.volume, cell.effect, cell.parameter};
        // A raw cell has no flag byte, so a note with bit 7 set would be read as the flags of a
        // packed cell.
        if (pattern.packing == XM_RAW) {
            for (uint8_t field : fields) put8(out, field);
            continue;
        }
        // Bit 7 marks a packed cell and bits 0 to 4 name the nonzero fields that follow, in order.
        // Note 49 with instrument 1 becomes 0x83, 49, 1; an empty cell is the single byte 0x80.
        uint8_t flags = 0x80;
        for (int k = 0; k < 5; ++k)
            if (fields[k]) flags |= static_cast<uint8_t>(1 << k);
        put8(out, flags);
        for (int k = 0; k < 5; ++k)
            if (fields[k]) put8(out, fields[k]);
    }
}

void put_pattern(std::vector<uint8_t>& out, const XmPattern& pattern, uint16_t channel_count) {
    std::vector<uint8_t> data = pattern.raw_data;
    // Raw data takes precedence over the cells, even with XM_EMPTY.
    if (data.empty() && pattern.packing != XM_EMPTY) put_cells(data, pattern, channel_count);
    put32(out, static_cast<uint64_t>(pattern.header_length));
    put8(out, 0);
    put16(out, pattern.row_count);
    // An overridden size changes only this field; the bytes appended next keep their real length.
    put16(out, pick(pattern.data_size, data.size()));
    out.insert(out.end(), data.begin(), data.end());
}

// The sample's data as stored: each value the difference from the one before.
std::vector<uint8_t> sample_data(const XmSample& sample) {
    if (!sample.raw_data.empty()) return sample.raw_data;
    std::vector<uint8_t> data;
    int16_t previous = 0;
    for (int16_t frame : sample.frames) {
        // Differences wrap, and a reader's sum wraps back. In 8 bits, going from 100 to -100 is
        // -200, stored as 56; 100 + 56 = 156, which is -100 as a signed byte.
        const uint16_t delta = static_cast<uint16_t>(frame - previous);
        previous = frame;
        if (sample.bits == 16)
            put16(data, delta);
        else
            put8(data, delta);
    }
    return data;
}

void put_sample_header(std::vector<uint8_t>& out, const XmSample& sample, size_t data_bytes) {
    // The file counts lengths and loop points in bytes, the description in frames: a loop start of
    // 100 frames is stored as 200 for a 16-bit sample.
    const uint32_t frame_bytes = sample.bits == 16 ? 2 : 1;
    put32(out, pick(sample.length_bytes, data_bytes));
    put32(out, pick(sample.loop_start_bytes, uint64_t{sample.loop_start} * frame_bytes));
    put32(out, pick(sample.loop_length_bytes, uint64_t{sample.loop_length} * frame_bytes));
    put8(out, sample.volume);
    put8(out, static_cast<uint8_t>(sample.finetune));
    // Bit 4 marks 16-bit data, so a forward loop on a 16-bit sample gives 0x11.
    put8(out, pick(sample.type, (sample.loop & 3) | (sample.bits == 16 ? 0x10 : 0)));
    put8(out, sample.pan);
    put8(out, static_cast<uint8_t>(sample.relative_note));
    put8(out, 0);
    put_text(out, sample.name, 22);
}

void put_instrument(std::vector<uint8_t>& out, const XmInstrument& instrument) {
    const bool has_samples = !instrument.samples.empty();
    // The header size counts from the instrument's own first byte, so the resize below needs this
    // position.
    const size_t start = out.size();
    const uint64_t header_size = pick(instrument.header_size, has_samples ? 263 : 29);
    put32(out, header_size);
    put_text(out, instrument.name, 22);
    put8(out, 0);
    put16(out, pick(instrument.sample_count, instrument.samples.size()));
    // Without samples the header ends here, after 4 + 22 + 1 + 2 = 29 bytes. With them the fields
    // come to 241 bytes, and the default size of 263 adds 22 zeros.
    if (has_samples) {
        put32(out, static_cast<uint64_t>(instrument.sample_header_size));
        out.insert(out.end(), instrument.note_map, instrument.note_map + 96);
        for (const XmEnvelopePoint& point : instrument.volume_envelope) {
            put16(out, point.x);
            put16(out, point.y);
        }
        for (const XmEnvelopePoint& point : instrument.panning_envelope) {
            put16(out, point.x);
            put16(out, point.y);
        }
        const uint8_t singles[14] = {
            instrument.volume_point_count, instrument.panning_point_count, instrument.volume_sustain,
            instrument.volume_loop_start,  instrument.volume_loop_end,     instrument.panning_sustain,
            instrument.panning_loop_start, instrument.panning_loop_end,    instrument.volume_type,
            instrument.panning_type,       instrument.vibrato_type,        instrument.vibrato_sweep,
            instrument.vibrato_depth,      instrument.vibrato_rate};
        out.insert(out.end(), singles, singles + 14);
        put16(out, instrument.fadeout);
    }
    // The header is padded with zeros up to S, or cut back to it; an S beyond
    // the padding limit adds nothing, making a file that ends inside it.
    if (header_size <= XM_PADDING_LIMIT) out.resize(start + header_size, 0);
    // All of an instrument's sample headers come before the first sample's data, so the data waits
    // here until the headers are out.
    std::vector<std::vector<uint8_t>> data;
    for (const XmSample& sample : instrument.samples) {
        data.push_back(sample_data(sample));
        put_sample_header(out, sample, data.back().size());
    }
    for (const std::vector<uint8_t>& bytes : data) out.insert(out.end(), bytes.begin(), bytes.end());
}

}  // namespace

std::vector<uint8_t> xm_write(const XmSong& song) {
    std::vector<uint8_t> out;
    // Exactly 17 characters, so no terminating zero is stored.
    put_text(out, "Extended Module: ", 17);
    put_text(out, song.name, 20);
    put8(out, 0x1A);
    put_text(out, song.tracker, 20);
    put16(out, song.version);
    put32(out, static_cast<uint64_t>(song.header_size));
    put16(out, pick(song.song_length, song.orders.size()));
    put16(out, song.restart_position);
    put16(out, song.channel_count);
    put16(out, pick(song.pattern_count, song.patterns.size()));
    put16(out, pick(song.instrument_count, song.instruments.size()));
    put16(out, song.flags);
    put16(out, song.tempo);
    put16(out, song.bpm);
    // The table takes 256 bytes however many orders there are, which brings the header to 60 + 276
    // = 336 bytes.
    for (size_t i = 0; i < 256; ++i) put8(out, i < song.orders.size() ? song.orders[i] : 0);
    // The header ends at 60 + H; a larger H is padded with zeros (up to the
    // padding limit; beyond it the file ends inside its header).
    const uint64_t header_end = 60 + static_cast<uint64_t>(song.header_size);
    // Unlike an instrument header, this one is only ever extended: H = 300 adds 24 zeros, while a
    // value below 276 removes nothing.
    if (header_end > out.size() && song.header_size <= XM_PADDING_LIMIT) out.resize(header_end, 0);
    for (const XmPattern& pattern : song.patterns) put_pattern(out, pattern, song.channel_count);
    for (const XmInstrument& instrument : song.instruments) put_instrument(out, instrument);
    return out;
}

XmPattern xm_empty_pattern(uint16_t row_count) {
    XmPattern pattern;
    // The cell list stays empty and put_cells supplies the cells, one 0x80 byte each: 256 bytes
    // for 64 rows of 4 channels.
    pattern.row_count = row_count;
    return pattern;
}

XmInstrument xm_one_sample_instrument(const XmSample& sample) {
    // The note map starts as zeros, which points every note at sample 0.
    XmInstrument instrument;
    instrument.samples.push_back(sample);
    return instrument;
}

bool xm_write_file(const char* path, const XmSong& song) {
    const std::vector<uint8_t> bytes = xm_write(song);
    FILE* file = std::fopen(path, "wb");
    if (!file) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // Closing comes first in the expression, so the file is closed even after a short write. Its
    // result counts too, because buffered bytes may fail only when flushed.
    return std::fclose(file) == 0 && written;
}
