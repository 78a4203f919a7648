// The compressor for cm_decode.h: runs the decoder's model over the input,
// coding each bit with the probability it gives. Host only, one thread per
// call; the model's memory (cm_memory, about 39 MB, pages touched as the
// contexts reach them) is allocated per call.
#include "tools/packer/cm_encode.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

CmMemory cm_memory_new() { return CmMemory(static_cast<cm_memory*>(std::calloc(1, sizeof(cm_memory))), std::free); }

std::vector<uint8_t> cm_compress(const uint8_t* data, uint32_t size) {
    const CmMemory memory = cm_memory_new();
    if (!memory) std::abort();
    cm_model s;
    std::vector<uint8_t> out;
    uint32_t low = 0, high = 0xFFFFFFFFu;
    cm_init(&s, memory.get(), data, size);
    if (size) cm_byte_contexts(&s);
    while (s.pos < size) {
        const uint32_t block = s.bit_count ? 0 : cm_run_block(&s);
        uint32_t bit = data[s.pos] >> (7 - s.bit_count) & 1;
        if (block) bit = std::any_of(data + s.pos, data + s.pos + block, [](uint8_t b) { return b != 0; });
        const uint32_t mid = cm_split(low, high, block ? cm_run_p(&s) : cm_predict(&s));
        if (bit) high = mid;
        else low = mid + 1;
        if (block) cm_run_update(&s, bit, block);
        else cm_update(&s, bit);
        while (!((low ^ high) & 0xFF000000u)) {
            out.push_back(static_cast<uint8_t>(high >> 24));
            low <<= 8;
            high = high << 8 | 255;
        }
    }
    // Four bytes of low: any value in the range would do, and the decoder reads four past the last shift.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(low >> (24 - 8 * i)));
    return out;
}
