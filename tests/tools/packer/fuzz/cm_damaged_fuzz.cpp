// Fuzz target of the packer's decoder on damaged streams: it must stay inside
// its buffers (ASan) and end on every input. Inputs whose first byte is even
// are a stream as they are, after a 2-byte size to decode (at most 64 KiB);
// odd ones are damage to a real stream (a fixed sample of code-like and text
// data, compressed once): each 3 bytes flip the bits of one byte of it. When
// the decoder accepts the stream, the address transform is undone over what it
// wrote as the stub would, with the image's size as its bound. The work per
// input is bounded by the 64 KiB decoded and 4 KiB of input.
#include <cstdint>
#include <string>
#include <vector>

#include "tools/packer/cm_decode.h"
#include "tools/packer/cm_encode.h"

namespace {

constexpr size_t INPUT_LIMIT = 4096;

const std::vector<uint8_t>& sample() {
    static const std::vector<uint8_t> data = [] {
        std::vector<uint8_t> out;
        uint32_t seed = 7;
        for (int i = 0; i < 600; ++i) {
            seed = seed * 1664525u + 1013904223u;
            const uint8_t call[] = {0xE8, static_cast<uint8_t>(seed >> 24), 0x10, 0, 0, 0x48, 0x89, 0xC1};
            out.insert(out.end(), call, call + sizeof call);
            const std::string text = "caption " + std::to_string(i % 17) + " ";
            out.insert(out.end(), text.begin(), text.end());
        }
        return out;
    }();
    return data;
}

const std::vector<uint8_t>& sample_stream() {
    static const std::vector<uint8_t> stream = cm_compress(sample().data(), static_cast<uint32_t>(sample().size()));
    return stream;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    if (size == 0) return 0;
    if (size > INPUT_LIMIT) size = INPUT_LIMIT;
    std::vector<uint8_t> stream;
    uint32_t out_size;
    if (bytes[0] & 1) {
        stream = sample_stream();
        out_size = static_cast<uint32_t>(sample().size());
        for (size_t i = 1; i + 3 <= size; i += 3)
            stream[(bytes[i] | bytes[i + 1] << 8) % stream.size()] ^= bytes[i + 2];
    } else {
        if (size < 3) return 0;
        out_size = static_cast<uint32_t>(bytes[1] | bytes[2] << 8) + 1;
        stream.assign(bytes + 3, bytes + size);
    }
    std::vector<uint8_t> out(out_size);
    const CmMemory memory = cm_memory_new();
    if (cm_decode(stream.data(), static_cast<uint32_t>(stream.size()), out.data(), out_size, memory.get()))
        cm_image_addresses(out.data(), out_size, 0);
    return 0;
}
