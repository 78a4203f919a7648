// Fuzz target of the packer's coder: compresses an input, decodes the stream
// (from a copy of exactly its size, so that a read past its end is caught)
// and compares; the address transform must come back too. Inputs whose first
// byte is odd are a small program that writes a structured buffer (runs,
// copies at offsets, repeats of the last offset, raw bytes), the kinds of
// data the matcher and the parse take their own paths on. The work per input
// is bounded: at most 4 KiB of input, 16 KiB of data to compress.
#include <cstdint>
#include <cstring>
#include <vector>

#include "tools/packer/cm_decode.h"
#include "tools/packer/cm_encode.h"

namespace {

constexpr size_t INPUT_LIMIT = 4096, DATA_LIMIT = 16384;

std::vector<uint8_t> structured(const uint8_t* p, size_t n) {
    std::vector<uint8_t> out;
    size_t i = 0, offset = 1;
    auto next = [&]() -> uint32_t { return i < n ? p[i++] : 0; };
    while (i < n && out.size() < DATA_LIMIT) {
        const uint32_t op = next();
        const size_t room = DATA_LIMIT - out.size();
        switch (op & 3) {
            case 0: {  // raw bytes
                size_t count = (op >> 2) + 1;
                while (count-- && i < n && out.size() < DATA_LIMIT) out.push_back(p[i++]);
                break;
            }
            case 1: {  // a run of one byte
                size_t count = ((op >> 2) << 8 | next()) + 1;
                out.insert(out.end(), count < room ? count : room, static_cast<uint8_t>(next()));
                break;
            }
            case 2:  // a copy at a new offset
                offset = (next() << 8 | next()) + 1;
                [[fallthrough]];
            default: {  // a copy at the last offset
                if (offset > out.size()) break;
                size_t count = (op >> 2) * 4 + 2;
                while (count-- && out.size() < DATA_LIMIT) out.push_back(out[out.size() - offset]);
                break;
            }
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    if (size > INPUT_LIMIT) size = INPUT_LIMIT;
    const std::vector<uint8_t> data =
        size && (bytes[0] & 1) ? structured(bytes + 1, size - 1) : std::vector<uint8_t>(bytes, bytes + size);
    const uint32_t n = static_cast<uint32_t>(data.size());

    const std::vector<uint8_t> stream = cm_compress(data.data(), n);
    std::vector<uint8_t> exact(stream);
    std::vector<uint8_t> out(n);
    const CmMemory memory = cm_memory_new();
    if (!cm_decode(exact.data(), static_cast<uint32_t>(exact.size()), out.data(), n, memory.get()) || out != data)
        __builtin_trap();

    std::vector<uint8_t> code(data);
    cm_addresses(code.data(), n, 0x1000, 1);
    cm_addresses(code.data(), n, 0x1000, 0);
    if (code != data) __builtin_trap();
    return 0;
}
