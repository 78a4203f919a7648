// The stub's decoder (its hand-written code, stub_model.S, built for the
// host) against the C decoder, its reference, on real x86-64 code (this
// test's own program) in an image whose headers name it code, with sound-like
// and text data and zero runs beside it: the same bytes from the whole stream, the same
// bytes and answer from each damaged copy, and the same undoing of the
// address transform.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/tools/packer/pe_fixture.h"
#include "tools/packer/cm_decode.h"
#include "tools/packer/cm_encode.h"
#include "tools/packer/stub_decode.h"

namespace {

using namespace packer_fixture;

// 32 KiB of this program's code and some rarer instructions, 4 KiB of a sampled wave as deltas, a
// little text and long zero runs.
std::vector<uint8_t> sample_image() {
    std::ifstream self("/proc/self/exe", std::ios::binary);
    std::vector<uint8_t> program((std::istreambuf_iterator<char>(self)), std::istreambuf_iterator<char>());
    EXPECT_GT(program.size(), 0x10000u + 0x8000u);
    std::vector<uint8_t> code(program.begin() + 0x10000, program.begin() + 0x10000 + 0x8000);
    // Instructions compiled code seldom has: three-byte opcodes (one with an immediate), F6 and F7 with theirs, a 66
    // and a REX.W immediate, a 64-bit address (A1), SIB without a base, a long jump, a call, a RIP-relative load.
    const uint8_t rare[] = {0x66, 0x0F, 0x38, 0x00, 0xC1, 0x66, 0x0F, 0x3A, 0x0F, 0xC1, 0x08, 0xF6, 0xC1, 0x01,
                            0xF7, 0xC1, 0x01, 0, 0, 0, 0x66, 0x05, 0x34, 0x12, 0x48, 0xB8, 1, 2, 3, 4, 5, 6, 7, 8,
                            0xA1, 1, 2, 3, 4, 5, 6, 7, 8, 0x8B, 0x04, 0x25, 0x10, 0x20, 0, 0, 0x0F, 0x84, 0x10, 0,
                            0, 0, 0xE8, 0, 1, 0, 0, 0x8B, 0x05, 0, 1, 0, 0};
    for (int i = 0; i < 40; ++i) code.insert(code.end(), rare, rare + sizeof rare);
    int32_t last = 0;
    for (int i = 0; i < 4096; ++i) {
        const int32_t wave = (i * 37 % 256) - 128 + (i % 7);
        code.push_back(static_cast<uint8_t>(wave - last));
        last = wave;
    }
    for (int i = 0; i < 60; ++i) {
        const std::string line = "caption " + std::to_string(i % 9) + ";";
        code.insert(code.end(), line.begin(), line.end());
    }
    std::vector<uint8_t> image = code_image(code);
    // Zero runs (as a .bss), of the longest blocks and not a whole number of
    // them, with bytes between: the runs' blocks growing, shrinking and fitting.
    for (const uint32_t zeros : {0x180000u + 300, 0x100000u + 1500}) {
        image.resize(image.size() + zeros, 0);
        image.insert(image.end(), code.end() - 200, code.end());
    }
    EXPECT_TRUE(cm_image_addresses(image.data(), static_cast<uint32_t>(image.size()), 1));
    return image;
}

struct Decoded {
    int ok = 0;
    std::vector<uint8_t> out;
};

template <typename Decode>
Decoded decode_with(Decode decode, const std::vector<uint8_t>& stream, uint32_t size) {
    Decoded d;
    std::vector<uint8_t> exact(stream);
    d.out.assign(size, 0);
    const CmMemory memory = cm_memory_new();
    d.ok = decode(exact.data(), static_cast<uint32_t>(exact.size()), d.out.data(), size, memory.get());
    return d;
}

TEST(StubDecode, DecodesEveryStreamAsTheCDecoder) {
    const std::vector<uint8_t> image = sample_image();
    const uint32_t n = static_cast<uint32_t>(image.size());
    const std::vector<uint8_t> stream = cm_compress(image.data(), n);
    const Decoded whole = decode_with(stub_decode, stream, n);
    ASSERT_TRUE(whole.ok);
    ASSERT_EQ(whole.out, image);
    std::vector<uint8_t> back = whole.out, back_c = image;
    ASSERT_TRUE(stub_image_addresses(back.data(), n, 0));
    ASSERT_TRUE(cm_image_addresses(back_c.data(), n, 0));
    EXPECT_EQ(back, back_c);
    // Damaged: a bit flipped at places through the stream, and the stream cut short.
    for (size_t at = 0; at < stream.size(); at += stream.size() / 11 + 1) {
        std::vector<uint8_t> damaged = stream;
        damaged[at] ^= static_cast<uint8_t>(1u << (at % 8));
        const Decoded c = decode_with(cm_decode, damaged, n), stub = decode_with(stub_decode, damaged, n);
        EXPECT_EQ(c.ok, stub.ok) << "a flip at " << at;
        EXPECT_TRUE(c.out == stub.out) << "a flip at " << at;
    }
    const std::vector<uint8_t> cut(stream.begin(), stream.begin() + static_cast<long>(stream.size() / 2));
    const Decoded c = decode_with(cm_decode, cut, n), stub = decode_with(stub_decode, cut, n);
    EXPECT_FALSE(stub.ok);
    EXPECT_TRUE(c.out == stub.out);
}

}  // namespace
