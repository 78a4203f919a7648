// Fuzz target of the stub's decoder (its hand-written parts, stub_model.S,
// built for the host) against the C decoder, which is its reference: both
// must give the same bytes and the same answer on every stream. Inputs whose
// first byte is even are a stream as they are (damaged, after a 2-byte size
// to decode, at most 64 KiB); odd ones are the code of an image (its headers
// name it a code section) that the C coder compresses: both decoders must
// give it back, and the stub's undoing of the address transform must give
// the C's. The work per input is bounded by 64 KiB decoded, 4 KiB of input.
#include <cstdint>
#include <vector>

#include "tests/tools/packer/pe_fixture.h"
#include "tools/packer/cm_decode.h"
#include "tools/packer/cm_encode.h"
#include "tools/packer/stub_decode.h"

namespace {

constexpr size_t INPUT_LIMIT = 4096;

// Both decoders over one stream (a copy of exactly its size each); traps where they differ.
void decode_both(const std::vector<uint8_t>& stream, uint32_t size) {
    std::vector<uint8_t> in_c(stream), in_stub(stream), out_c(size), out_stub(size);
    const CmMemory memory_c = cm_memory_new(), memory_stub = cm_memory_new();
    const int c = cm_decode(in_c.data(), static_cast<uint32_t>(in_c.size()), out_c.data(), size, memory_c.get());
    const int stub =
        stub_decode(in_stub.data(), static_cast<uint32_t>(in_stub.size()), out_stub.data(), size, memory_stub.get());
    if (c != stub || out_c != out_stub) __builtin_trap();
    if (!c) return;
    const int addresses_c = cm_image_addresses(out_c.data(), size, 0);
    const int addresses_stub = stub_image_addresses(out_stub.data(), size, 0);
    if (addresses_c != addresses_stub || out_c != out_stub) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    if (size > INPUT_LIMIT) size = INPUT_LIMIT;
    if (size < 1) return 0;
    if (!(bytes[0] & 1)) {
        if (size < 3) return 0;
        decode_both(std::vector<uint8_t>(bytes + 3, bytes + size), static_cast<uint32_t>(bytes[1] | bytes[2] << 8));
        return 0;
    }
    std::vector<uint8_t> image = packer_fixture::code_image(std::vector<uint8_t>(bytes + 1, bytes + size));
    const std::vector<uint8_t> original = image;
    const uint32_t n = static_cast<uint32_t>(image.size());
    if (!cm_image_addresses(image.data(), n, 1)) __builtin_trap();
    decode_both(cm_compress(image.data(), n), n);
    std::vector<uint8_t> back = image;
    if (!stub_image_addresses(back.data(), n, 0) || back != original) __builtin_trap();
    return 0;
}
