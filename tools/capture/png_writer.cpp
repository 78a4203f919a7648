// PNG encoding through zlib: signature, IHDR, one IDAT, IEND. Main thread.
#include "tools/capture/png_writer.h"

#include <zlib.h>

#include <cstring>

namespace {
uint8_t* put_u32(uint8_t* at, uint32_t value) {
    at[0] = static_cast<uint8_t>(value >> 24);
    at[1] = static_cast<uint8_t>(value >> 16);
    at[2] = static_cast<uint8_t>(value >> 8);
    at[3] = static_cast<uint8_t>(value);
    return at + 4;
}

// A chunk: length, type, data, CRC over type and data. Returns the byte after it.
uint8_t* put_chunk(uint8_t* at, const char* type, const uint8_t* data, size_t size) {
    at = put_u32(at, static_cast<uint32_t>(size));
    uint8_t* type_at = at;
    std::memcpy(at, type, 4);
    if (size) std::memcpy(at + 4, data, size);
    at += 4 + size;
    const uLong crc = crc32(0L, type_at, static_cast<uInt>(4 + size));
    return put_u32(at, static_cast<uint32_t>(crc));
}

constexpr size_t CHUNK_FRAME_BYTES = 12;  // length, type and CRC
constexpr size_t HEADER_BYTES = 13;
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
    file->resize(sizeof signature + 3 * CHUNK_FRAME_BYTES + HEADER_BYTES + packed_size);
    uint8_t* at = file->data();
    std::memcpy(at, signature, sizeof signature);
    at += sizeof signature;
    uint8_t header[HEADER_BYTES];
    put_u32(header, static_cast<uint32_t>(width));
    put_u32(header + 4, static_cast<uint32_t>(height));
    header[8] = 8;    // bits per channel
    header[9] = 2;    // colour type: RGB
    header[10] = 0;   // deflate
    header[11] = 0;   // adaptive filtering, one filter byte per row
    header[12] = 0;   // not interlaced
    at = put_chunk(at, "IHDR", header, sizeof header);
    at = put_chunk(at, "IDAT", packed, packed_size);
    put_chunk(at, "IEND", nullptr, 0);
    return true;
}
