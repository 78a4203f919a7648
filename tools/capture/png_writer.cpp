// PNG encoding through zlib: signature, IHDR, one IDAT, IEND. Main thread.
#include "tools/capture/png_writer.h"

#include <zlib.h>

#include <cstring>

namespace {
void put_u32(std::vector<uint8_t>* out, uint32_t value) {
    const uint8_t bytes[4] = {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                              static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    out->insert(out->end(), bytes, bytes + 4);
}

// A chunk: length, type, data, CRC over type and data.
void put_chunk(std::vector<uint8_t>* out, const char* type, const uint8_t* data, size_t size) {
    put_u32(out, static_cast<uint32_t>(size));
    const size_t type_at = out->size();
    out->insert(out->end(), type, type + 4);
    if (size) out->insert(out->end(), data, data + size);
    const uLong crc = crc32(0L, out->data() + type_at, static_cast<uInt>(4 + size));
    put_u32(out, static_cast<uint32_t>(crc));
}
}  // namespace

bool png_encode(const uint8_t* rgba, int32_t width, int32_t height, std::vector<uint8_t>* scratch,
                std::vector<uint8_t>* file) {
    // Each row: filter byte 0 (none), then width RGB triples.
    const size_t row_bytes = 1 + static_cast<size_t>(width) * 3;
    const size_t raw_bytes = row_bytes * static_cast<size_t>(height);
    const uLong bound = compressBound(static_cast<uLong>(raw_bytes));
    scratch->resize(raw_bytes + bound);
    uint8_t* raw = scratch->data();
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = raw + static_cast<size_t>(y) * row_bytes;
        const uint8_t* source = rgba + static_cast<size_t>(y) * width * 4;
        row[0] = 0;
        for (int32_t x = 0; x < width; ++x) {
            row[1 + x * 3] = source[x * 4];
            row[2 + x * 3] = source[x * 4 + 1];
            row[3 + x * 3] = source[x * 4 + 2];
        }
    }
    uint8_t* packed = raw + raw_bytes;
    uLongf packed_size = bound;
    if (compress2(packed, &packed_size, raw, static_cast<uLong>(raw_bytes), 6) != Z_OK) return false;

    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    file->clear();
    file->insert(file->end(), signature, signature + 8);
    uint8_t header[13];
    const uint32_t w = static_cast<uint32_t>(width), h = static_cast<uint32_t>(height);
    for (int i = 0; i < 4; ++i) {
        header[i] = static_cast<uint8_t>(w >> (24 - 8 * i));
        header[4 + i] = static_cast<uint8_t>(h >> (24 - 8 * i));
    }
    header[8] = 8;    // bits per channel
    header[9] = 2;    // colour type: RGB
    header[10] = 0;   // deflate
    header[11] = 0;   // adaptive filtering, one filter byte per row
    header[12] = 0;   // not interlaced
    put_chunk(file, "IHDR", header, sizeof header);
    put_chunk(file, "IDAT", packed, packed_size);
    put_chunk(file, "IEND", nullptr, 0);
    return true;
}
