// Fuzz target of the packer's decoder on damaged streams: it must stay inside
// its buffers (ASan) and end on every input. Inputs whose first byte is even
// are a stream as they are, after a 2-byte size to decode (at most 64 KiB);
// when the decoder accepts one, the address transform is undone over what it
// wrote as the stub would, with the image's size as its bound. Odd ones are
// damage to a packed module as the stub sees it (headers, a page, the stub's
// record, then a real stream: a fixed sample of code-like and text data,
// compressed once; the module mapped exactly as its SizeOfImage says, so
// that ASan sees any read past it): each 3 bytes flip the bits of one byte of it, record fields
// included. The stub's check (the bounds and the whole-file checksum) must
// read only inside the module and refuse every change to the file's bytes
// but the import slots, which it does not cover: what it accepts decodes to
// the sample. (The
// checksum field itself is kept: a fuzzer that sees the comparison could
// write the damaged file's sum there, which is no damage a file meets.) The
// work per input is bounded by the 64 KiB decoded and 4 KiB of input.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tools/packer/cm_decode.h"
#include "tools/packer/cm_encode.h"
#include "tools/packer/stub_check.h"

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

void put32(std::vector<uint8_t>* b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) (*b)[at + i] = static_cast<uint8_t>(v >> 8 * i);
}

// The module: headers (PE at 0x40, SizeOfImage), the image's page, the
// record at the packed section's start, the stream after it.
constexpr uint32_t RECORD = STUB_PAGE, PAYLOAD = RECORD + sizeof(stub_record);
constexpr uint32_t SIZE_OF_IMAGE = 0x40 + PE_NT_OPTIONAL + PE_OPT_IMAGE_SIZE;
const std::vector<uint8_t>& sample_module() {
    static const std::vector<uint8_t> module = [] {
        const std::vector<uint8_t> stream = cm_compress(sample().data(), static_cast<uint32_t>(sample().size()));
        std::vector<uint8_t> m(PAYLOAD, 0);
        m.insert(m.end(), stream.begin(), stream.end());
        m[0] = 'M', m[1] = 'Z';
        put32(&m, PE_NT_AT, 0x40);
        put32(&m, SIZE_OF_IMAGE, static_cast<uint32_t>(m.size()));
        std::memcpy(&m[RECORD], STUB_MAGIC, STUB_MAGIC_SIZE);
        for (uint32_t i = 0; i < STUB_IMPORT_COUNT; ++i) put32(&m, RECORD + 8 + 8 * i, 0x1234 + i);
        put32(&m, RECORD + offsetof(stub_record, packed_size), static_cast<uint32_t>(m.size()) - RECORD);
        put32(&m, RECORD + offsetof(stub_record, image_size), STUB_PAGE);
        put32(&m, RECORD + offsetof(stub_record, payload_rva), PAYLOAD);
        put32(&m, RECORD + offsetof(stub_record, payload_size), static_cast<uint32_t>(stream.size()));
        put32(&m, RECORD + offsetof(stub_record, file_sum),
              stub_file_sum(m.data(), RECORD, RECORD, static_cast<uint32_t>(m.size()) - RECORD));
        if (!stub_check(m.data(), RECORD)) __builtin_trap();
        return m;
    }();
    return module;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    if (size == 0) return 0;
    if (size > INPUT_LIMIT) size = INPUT_LIMIT;
    const CmMemory memory = cm_memory_new();
    if (bytes[0] & 1) {
        std::vector<uint8_t> module = sample_module();
        const uint32_t sum_at = RECORD + offsetof(stub_record, file_sum);
        for (size_t i = 1; i + 3 <= size; i += 3) {
            const size_t at = (bytes[i] | bytes[i + 1] << 8 | (bytes[i + 2] & 1) << 16) % module.size();
            if (at < sum_at || at >= sum_at + 4) module[at] ^= bytes[i + 2] | 1;
        }
        // What the file's bytes are (not the rest of the headers' page) and the checksum covers.
        const std::vector<uint8_t>& original = sample_module();
        const auto slots = RECORD + offsetof(stub_record, slots);
        const bool changed = !std::equal(module.begin(), module.begin() + STUB_HEADERS_SIZE, original.begin()) ||
                             !std::equal(module.begin() + RECORD, module.begin() + slots, original.begin() + RECORD) ||
                             !std::equal(module.begin() + sum_at, module.end(), original.begin() + sum_at);
        // Mapped as the loader would map it: its sections, and as many bytes
        // as its SizeOfImage says now if more, exactly, so that a read past
        // them is caught; larger ones are left out (a MiB does as well).
        uint32_t nt, mapped = static_cast<uint32_t>(module.size());
        std::memcpy(&nt, &module[PE_NT_AT], 4);
        if (nt <= STUB_HEADERS_SIZE - PE_NT_OPTIONAL - PE_OPT_IMAGE_SIZE - 4)
            std::memcpy(&mapped, &module[nt + PE_NT_OPTIONAL + PE_OPT_IMAGE_SIZE], 4);
        if (mapped > (1u << 20)) return 0;
        mapped = std::max<uint32_t>(mapped, static_cast<uint32_t>(module.size()));
        const std::unique_ptr<uint8_t[]> exact(new uint8_t[mapped]());
        std::memcpy(exact.get(), module.data(), module.size());
        if (!stub_check(exact.get(), RECORD)) return 0;
        if (changed) __builtin_trap();
        std::vector<uint8_t> out(sample().size());
        if (!cm_decode(exact.get() + PAYLOAD, static_cast<uint32_t>(module.size() - PAYLOAD), out.data(),
                       static_cast<uint32_t>(out.size()), memory.get()) ||
            out != sample())
            __builtin_trap();
        return 0;
    }
    if (size < 3) return 0;
    const uint32_t out_size = static_cast<uint32_t>(bytes[1] | bytes[2] << 8) + 1;
    const std::vector<uint8_t> stream(bytes + 3, bytes + size);
    std::vector<uint8_t> out(out_size);
    if (cm_decode(stream.data(), static_cast<uint32_t>(stream.size()), out.data(), out_size, memory.get()))
        cm_image_addresses(out.data(), out_size, 0);
    return 0;
}
