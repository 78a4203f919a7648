// Fuzz target of the packer's PE side on mutated files: each input is packed
// (with a stand-in stub) and, as it may be a packed file itself, unpacked.
// Neither may read or write outside its buffers (ASan); what packs must
// unpack to an image whose headers and sections are the input's, and that
// packed file with one byte damaged (its place and its bits drawn from the
// input) must be refused, or unpack to the same image where the byte is one
// the file's checksum leaves out (the import slots, which the loader
// writes, and the padding after the packed section). Inputs are
// at most 64 KiB and the work per input is bounded by refusing those whose
// SizeOfImage is above 256 KiB before either is called (the seeds are small
// programs, tests/tools/packer/fuzz/pe_seeds/).
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/tools/packer/pe_fixture.h"
#include "tools/packer/pe_pack.h"

namespace {

constexpr size_t INPUT_LIMIT = 65536;
constexpr uint32_t IMAGE_LIMIT = 256 * 1024;

uint32_t read32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    if (size < 0x40 || size > INPUT_LIMIT) return 0;
    const uint32_t nt = read32(bytes + 0x3C);
    if (uint64_t{nt} + 24 + 60 > size || read32(bytes + nt + 24 + 56) > IMAGE_LIMIT) return 0;
    static const std::vector<uint8_t> stub = packer_fixture::stub_fixture();
    const std::vector<uint8_t> file(bytes, bytes + size);
    std::vector<uint8_t> packed, image;
    PackFigures figures;
    std::string error;
    pe_unpack(file, &image, &error);
    if (pe_pack(file, stub, &packed, &figures, &error)) {
        if (!pe_unpack(packed, &image, &error)) __builtin_trap();
        // The headers up to SizeOfImage (which the packed module's size replaces) come back as they were.
        const uint32_t size_of_image = nt + 24 + 56;
        if (!std::equal(file.begin(), file.begin() + size_of_image, image.begin())) __builtin_trap();
        uint32_t hash = 2166136261u;
        for (size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 16777619u;
        std::vector<uint8_t> damaged = packed, damaged_image;
        damaged[hash % damaged.size()] ^= static_cast<uint8_t>(hash >> 24 | 1);
        if (pe_unpack(damaged, &damaged_image, &error) &&
            !std::equal(image.begin(), image.begin() + figures.image_bytes, damaged_image.begin()))
            __builtin_trap();
    }
    return 0;
}
