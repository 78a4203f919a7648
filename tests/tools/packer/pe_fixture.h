// Small PE files for the packer's tests and fuzz targets: a program with
// code, data and optionally an icon, written from a description, and a
// stand-in stub holding only the record the packer fills. Test code only.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "tools/packer/stub_record.h"

namespace packer_fixture {

inline std::vector<uint8_t> noise(size_t n, uint32_t seed) {
    std::vector<uint8_t> bytes(n);
    for (uint8_t& b : bytes) {
        seed = seed * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(seed >> 24);
    }
    return bytes;
}

inline void put16(std::vector<uint8_t>* b, size_t at, uint32_t v) {
    (*b)[at] = static_cast<uint8_t>(v);
    (*b)[at + 1] = static_cast<uint8_t>(v >> 8);
}
inline void put32(std::vector<uint8_t>* b, size_t at, uint32_t v) {
    put16(b, at, v & 0xFFFF);
    put16(b, at + 2, v >> 16);
}
inline uint32_t get32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// A small PE program: headers in 0x200 bytes, sections one after another.
struct FixtureSection {
    const char* name;
    uint32_t rva;
    std::vector<uint8_t> data;
    uint32_t flags;
};

struct Fixture {
    uint16_t machine = 0x8664, magic = 0x20B, characteristics = 0x0022;
    uint32_t section_alignment = 0x1000, entry = 0x1000, image_size = 0x4000;
    uint32_t directories[16][2] = {};
    std::vector<FixtureSection> sections;
};

inline constexpr uint32_t CODE = 0x60000020, DATA = 0xC0000040;

inline std::vector<uint8_t> write_fixture(const Fixture& f) {
    std::vector<uint8_t> file(0x200, 0);
    file[0] = 'M';
    file[1] = 'Z';
    put32(&file, 0x3C, 0x40);
    std::memcpy(&file[0x40], "PE\0\0", 4);
    put16(&file, 0x44, f.machine);
    put16(&file, 0x46, static_cast<uint32_t>(f.sections.size()));
    put16(&file, 0x54, 240);
    put16(&file, 0x56, f.characteristics);
    const size_t o = 0x58;
    put16(&file, o, f.magic);
    put32(&file, o + 16, f.entry);
    put32(&file, o + 24, 0x40000000);
    put32(&file, o + 32, f.section_alignment);
    put32(&file, o + 36, 0x200);
    put32(&file, o + 56, f.image_size);
    put32(&file, o + 60, 0x200);
    put16(&file, o + 68, 2);
    put32(&file, o + 108, 16);
    for (int i = 0; i < 16; ++i) {
        put32(&file, o + 112 + 8 * i, f.directories[i][0]);
        put32(&file, o + 116 + 8 * i, f.directories[i][1]);
    }
    size_t table = o + 240;
    for (const FixtureSection& s : f.sections) {
        std::memcpy(&file[table], s.name, std::strlen(s.name));
        put32(&file, table + 8, static_cast<uint32_t>(s.data.size()));
        put32(&file, table + 12, s.rva);
        const uint32_t raw = static_cast<uint32_t>((s.data.size() + 0x1FF) & ~size_t{0x1FF});
        put32(&file, table + 16, raw);
        put32(&file, table + 20, static_cast<uint32_t>(file.size()));
        put32(&file, table + 36, s.flags);
        file.insert(file.end(), s.data.begin(), s.data.end());
        file.resize(file.size() + raw - s.data.size(), 0);
        table += 40;
    }
    return file;
}

// The image, as the loader maps it, of a program whose one section is code
// at 0x1000: the decoder runs its length decoder over that code.
inline std::vector<uint8_t> code_image(const std::vector<uint8_t>& code) {
    Fixture f;
    f.image_size = static_cast<uint32_t>(0x1000 + ((code.size() + 0xFFF) & ~size_t{0xFFF}));
    f.sections.push_back({".text", 0x1000, code, CODE});
    std::vector<uint8_t> image = write_fixture(f);
    image.resize(0x200);
    image.resize(0x1000, 0);
    image.insert(image.end(), code.begin(), code.end());
    return image;
}

// A stand-in stub: two bytes of code and the record the packer fills.
inline std::vector<uint8_t> stub_fixture() {
    Fixture f;
    std::vector<uint8_t> text = {0x90, 0xC3, 0, 0, 0, 0, 0, 0};
    const char* magic = STUB_MAGIC;
    text.insert(text.end(), magic, magic + STUB_MAGIC_SIZE);
    text.resize(text.size() + sizeof(stub_record) - STUB_MAGIC_SIZE, 0);
    f.sections.push_back({".text", 0x1000, text, CODE});
    f.image_size = 0x2000;
    return write_fixture(f);
}

// One icon image (RT_ICON 1) and its group (RT_GROUP_ICON 106), each with
// one language, as resource data at rva.
inline std::vector<uint8_t> icon_resources(uint32_t rva, const std::vector<uint8_t>& icon, const std::vector<uint8_t>& group) {
    std::vector<uint8_t> tree(0x100, 0);
    auto directory = [&](uint32_t at, uint32_t id, uint32_t child) {
        put16(&tree, at + 14, 1);
        put32(&tree, at + 16, id);
        put32(&tree, at + 20, child);
    };
    put16(&tree, 14, 2);  // root: two types
    put32(&tree, 16, 3);
    put32(&tree, 20, 0x80000000u | 0x20);
    put32(&tree, 24, 14);
    put32(&tree, 28, 0x80000000u | 0x50);
    directory(0x20, 1, 0x80000000u | 0x38);     // RT_ICON: name 1
    directory(0x38, 0x409, 0x80);               //   language, data entry 0x80
    directory(0x50, 106, 0x80000000u | 0x68);   // RT_GROUP_ICON: name 106
    directory(0x68, 0x409, 0x90);               //   language, data entry 0x90
    put32(&tree, 0x80, rva + 0x100);
    put32(&tree, 0x84, static_cast<uint32_t>(icon.size()));
    put32(&tree, 0x90, rva + 0x100 + static_cast<uint32_t>(icon.size()));
    put32(&tree, 0x94, static_cast<uint32_t>(group.size()));
    tree.insert(tree.end(), icon.begin(), icon.end());
    tree.insert(tree.end(), group.begin(), group.end());
    return tree;
}

inline Fixture program_fixture() {
    Fixture f;
    std::vector<uint8_t> code(300, 0x90);
    for (uint32_t a = 0; a < 200; a += 20) {
        code[a] = 0xE8;
        const uint32_t relative = 0x1100 - (0x1000 + a + 5);
        std::memcpy(&code[a + 1], &relative, 4);
    }
    f.sections.push_back({".text", 0x1000, code, CODE});
    // Data, then an import directory of no DLL (a zero descriptor).
    std::vector<uint8_t> data = noise(700, 3);
    data.resize(data.size() + 20, 0);
    f.sections.push_back({".data", 0x2000, data, DATA});
    f.directories[1][0] = 0x2000 + 700;
    f.directories[1][1] = 20;
    return f;
}


}  // namespace packer_fixture
