// The packer: the coder's round trip over inputs that take each of its
// paths, the call transform, and packing small PE fixtures: the ones it
// must refuse, and one it packs, whose image comes back with its icon moved
// into the file.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tools/packer/lz_decode.h"
#include "tools/packer/lz_encode.h"
#include "tools/packer/pe_pack.h"

namespace {

// lz_decode is told the output size, not the stream's length, so the caller must pass the exact
// size of the original data. The probability table is the decoder's working memory, allocated anew
// for each call.
std::vector<uint8_t> decode(const std::vector<uint8_t>& stream, uint32_t size) {
    std::vector<uint8_t> padded(stream);
    padded.resize(padded.size() + 16, 0);
    std::vector<uint8_t> out(size);
    std::vector<uint16_t> probs(LZ_PROB_COUNT);
    lz_decode(padded.data(), out.data(), size, probs.data());
    return out;
}

// A linear generator modulo 2^32, with the seed as its state. Each byte is the state's top eight
// bits, since the low bits of such a generator repeat after short periods. The same seed gives the
// same bytes, which the long-run case below relies on.
std::vector<uint8_t> noise(size_t n, uint32_t seed) {
    std::vector<uint8_t> bytes(n);
    for (uint8_t& b : bytes) {
        seed = seed * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(seed >> 24);
    }
    return bytes;
}

// Each case checks two things: the data comes back, and the stream stays under a bound. The bound
// catches a coder that still round-trips but no longer finds the repeats.
TEST(PackerCoder, RoundTripsAndPacksWhatRepeats) {
    std::vector<uint8_t> text;
    for (int i = 0; i < 400; ++i) {
        const std::string line = "row " + std::to_string(i * 7 % 64) + ": caption " + std::to_string(i % 5) + "\n";
        text.insert(text.end(), line.begin(), line.end());
    }
    // Records that differ in one field: repeats of the last offset after a literal.
    std::vector<uint8_t> records;
    // Byte 3 changes with every record and byte 7 with every eighth: record 9 holds 9 and 1. The
    // other bytes match those 8 positions back.
    for (int i = 0; i < 3000; ++i) {
        const uint8_t record[8] = {1, 2, 3, static_cast<uint8_t>(i), 5, 6, 7, static_cast<uint8_t>(i >> 3)};
        records.insert(records.end(), record, record + 8);
    }
    // The second noise block starts 73,000 bytes after the first. The bound for this case is 3000
    // + 93 + 64 = 3157 bytes, too few to store the noise twice, so the coder must find a match at
    // that distance, across the run of zeros.
    std::vector<uint8_t> mixed = noise(3000, 5);
    mixed.resize(mixed.size() + 70000, 0);  // a run longer than the longest match
    const std::vector<uint8_t> again = noise(3000, 5);
    mixed.insert(mixed.end(), again.begin(), again.end());
    struct Case {
        const char* what;
        std::vector<uint8_t> data;
        size_t at_most;  // compressed bytes
    } cases[] = {
        {"empty", {}, 8},
        {"one byte", {0xE8}, 8},
        {"zeros", std::vector<uint8_t>(100000, 0), 64},
        {"noise", noise(20000, 1), 20000 + 20000 / 32 + 16},  // adaptive probabilities cost a little over 8 bits
        {"text", text, text.size() / 8},
        {"records", records, records.size() / 4},
        {"noise, a long run, the noise again", mixed, 3000 + 3000 / 32 + 64},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> stream = lz_compress(c.data.data(), static_cast<uint32_t>(c.data.size()));
        EXPECT_EQ(decode(stream, static_cast<uint32_t>(c.data.size())), c.data) << c.what;
        EXPECT_LE(stream.size(), c.at_most) << c.what;
    }
}

// The transform replaces each call's relative operand with its target address, so calls to one
// function become identical bytes that the matcher can find.
TEST(PackerCoder, CallTransformMakesTargetsAbsoluteAndBack) {
    // Three calls to 0x1100 from different places, then an E8 too near the end to have an operand.
    std::vector<uint8_t> code(64, 0x90);
    const uint32_t rva = 0x1000, at[3] = {0, 10, 30};
    for (uint32_t a : at) {
        code[a] = 0xE8;
        // The operand counts from the end of the five-byte instruction. For the call at 10 it is
        // 0x1100 - 0x100F = 0xF1; the calls at 0 and 30 hold 0xFB and 0xDD.
        const uint32_t relative = 0x1100 - (rva + a + 5);
        std::memcpy(&code[a + 1], &relative, 4);
    }
    // An operand here would need bytes 63 to 66 of a 64-byte buffer. The last place with room for
    // one is 59.
    code[62] = 0xE9;
    const std::vector<uint8_t> original = code;
    lz_calls_transform(code.data(), static_cast<uint32_t>(code.size()), rva);
    for (uint32_t a : at) {
        uint32_t absolute;
        std::memcpy(&absolute, &code[a + 1], 4);
        EXPECT_EQ(absolute, 0x1100u) << a;
    }
    EXPECT_EQ(code[62], 0xE9);
    lz_calls_restore(code.data(), static_cast<uint32_t>(code.size()), rva);
    // Comparing the whole buffer also shows that the filler and the opcode near the end came
    // through both passes unchanged.
    EXPECT_EQ(code, original);
}

// Writes the low 16 bits in little-endian order over existing bytes. The vector must already reach
// past at + 1, as nothing here grows it.
void put16(std::vector<uint8_t>* b, size_t at, uint32_t v) {
    (*b)[at] = static_cast<uint8_t>(v);
    (*b)[at + 1] = static_cast<uint8_t>(v >> 8);
}
void put32(std::vector<uint8_t>* b, size_t at, uint32_t v) {
    put16(b, at, v & 0xFFFF);
    put16(b, at + 2, v >> 16);
}
// The top byte is widened to unsigned before its shift: as an int, a byte of 0x80 or more shifted
// by 24 would not fit.
uint32_t get32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// A small PE program: headers in 0x200 bytes, sections one after another.
struct FixtureSection {
    // At most 8 characters: write_fixture copies the name without a terminator into an 8-byte
    // field that is already zero.
    const char* name;
    uint32_t rva;
    // The length becomes the section's size in memory; the size in the file is that length rounded
    // up to 0x200.
    std::vector<uint8_t> data;
    uint32_t flags;
};

// The defaults describe an x86-64 PE32+ executable, so a test need only set the field it is about.
struct Fixture {
    uint16_t machine = 0x8664, magic = 0x20B, characteristics = 0x0022;
    uint32_t section_alignment = 0x1000, entry = 0x1000, image_size = 0x4000;
    // Each pair is an RVA and a size. The tests use index 2 for resources, 5 for base relocations
    // and 9 for TLS.
    uint32_t directories[16][2] = {};
    std::vector<FixtureSection> sections;
};

// Section flags: CODE is code that can be read and executed, DATA is initialized data that can be
// read and written.
constexpr uint32_t CODE = 0x60000020, DATA = 0xC0000040;

// Puts the PE signature at 0x40, the file header at 0x44, the optional header at 0x58 and the
// section table at 0x148. That leaves 184 bytes before the first section's data at 0x200, room for
// four table entries of 40 bytes.
std::vector<uint8_t> write_fixture(const Fixture& f) {
    std::vector<uint8_t> file(0x200, 0);
    file[0] = 'M';
    file[1] = 'Z';
    put32(&file, 0x3C, 0x40);
    std::memcpy(&file[0x40], "PE\0\0", 4);
    put16(&file, 0x44, f.machine);
    put16(&file, 0x46, static_cast<uint32_t>(f.sections.size()));
    // The optional header's size: 112 bytes of fields and 16 directories of 8 bytes. The section
    // table starts right after it.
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
        // Rounds up to the file alignment: 300 bytes take 0x200 and 700 take 0x400. Since each
        // section is padded to this size, the next one also starts at a multiple of 0x200.
        const uint32_t raw = static_cast<uint32_t>((s.data.size() + 0x1FF) & ~size_t{0x1FF});
        put32(&file, table + 16, raw);
        // The data is appended only after this, so the current end of the file is where the
        // section will start.
        put32(&file, table + 20, static_cast<uint32_t>(file.size()));
        put32(&file, table + 36, s.flags);
        file.insert(file.end(), s.data.begin(), s.data.end());
        file.resize(file.size() + raw - s.data.size(), 0);
        table += 40;
    }
    return file;
}

// A stand-in stub: two bytes of code and the record the packer fills.
std::vector<uint8_t> stub_fixture() {
    Fixture f;
    // Six zero bytes after the code put the record's magic at offset 8. With the 48 bytes after
    // it, the section is 64 bytes long.
    std::vector<uint8_t> text = {0x90, 0xC3, 0, 0, 0, 0, 0, 0};
    const char magic[8] = {'l', 'z', 'p', 'a', 'c', 'k', '0', '1'};
    text.insert(text.end(), magic, magic + 8);
    text.resize(text.size() + 48, 0);
    f.sections.push_back({".text", 0x1000, text, CODE});
    f.image_size = 0x2000;
    return write_fixture(f);
}

// One icon image (RT_ICON 1) and its group (RT_GROUP_ICON 106), each with
// one language, as resource data at rva.
std::vector<uint8_t> icon_resources(uint32_t rva, const std::vector<uint8_t>& icon, const std::vector<uint8_t>& group) {
    // The directories and data entries fit in the first 0xA0 bytes; the icon and then the group
    // follow from 0x100. Offsets between directories count from the start of the tree, but data
    // entries hold RVAs, which is why the function needs rva.
    std::vector<uint8_t> tree(0x100, 0);
    // Writes a directory with a single numeric entry: the count at +14, then the id and the
    // child's offset. The top bit of the child marks another directory; without it the child is a
    // data entry. Such a directory takes 24 bytes, so the one at 0x20 ends where 0x38 begins.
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
    // With rva 0x3000 and a 96-byte icon, the icon is at 0x3100 and the group at 0x3160.
    put32(&tree, 0x80, rva + 0x100);
    put32(&tree, 0x84, static_cast<uint32_t>(icon.size()));
    put32(&tree, 0x90, rva + 0x100 + static_cast<uint32_t>(icon.size()));
    put32(&tree, 0x94, static_cast<uint32_t>(group.size()));
    tree.insert(tree.end(), icon.begin(), icon.end());
    tree.insert(tree.end(), group.begin(), group.end());
    return tree;
}

// Ten calls to one target, then noise that does not compress. The image size of 0x4000 leaves the
// page at 0x3000 free: the icon test puts its resources there, and the entry case below points
// into it as a place outside both sections.
Fixture program_fixture() {
    Fixture f;
    std::vector<uint8_t> code(300, 0x90);
    for (uint32_t a = 0; a < 200; a += 20) {
        code[a] = 0xE8;
        const uint32_t relative = 0x1100 - (0x1000 + a + 5);
        std::memcpy(&code[a + 1], &relative, 4);
    }
    f.sections.push_back({".text", 0x1000, code, CODE});
    f.sections.push_back({".data", 0x2000, noise(700, 3), DATA});
    return f;
}

TEST(PackerPe, RefusesWhatTheStubCannotRestore) {
    const std::vector<uint8_t> stub = stub_fixture();
    using FixtureChange = void (*)(Fixture*);
    using FileChange = void (*)(std::vector<uint8_t>*);
    // A case changes the fixture before it is written or the bytes afterwards, and leaves the
    // other function null. The error need only contain the given text. For "outside", 700 bytes
    // from 0x3E00 end at 0x40BC, beyond 0x4000; for "cut off", .data keeps 512 of its 700 bytes.
    struct Case {
        const char* what;
        FixtureChange fixture;
        FileChange file;
        const char* error;
    } cases[] = {
        {"no MZ", nullptr, [](std::vector<uint8_t>* file) { (*file)[0] = 'X'; }, "not a PE file (no MZ header)"},
        {"no PE", nullptr, [](std::vector<uint8_t>* file) { (*file)[0x41] = 'X'; }, "no PE signature"},
        {"i386", [](Fixture* f) { f->machine = 0x14C; }, nullptr, "not an x86-64 PE file"},
        {"PE32", [](Fixture* f) { f->magic = 0x10B; }, nullptr, "not a 64-bit (PE32+) file"},
        {"DLL", [](Fixture* f) { f->characteristics |= 0x2000; }, nullptr, "a DLL"},
        {"relocations", [](Fixture* f) { f->directories[5][0] = 0x2000, f->directories[5][1] = 8; }, nullptr,
         "base relocations"},
        {"TLS", [](Fixture* f) { f->directories[9][0] = 0x2000, f->directories[9][1] = 40; }, nullptr,
         "TLS directory"},
        {"alignment", [](Fixture* f) { f->section_alignment = 0x200; }, nullptr, "section alignment is 512"},
        {"overlap", [](Fixture* f) { f->sections[1].rva = 0x1080; }, nullptr, "overlaps another"},
        {"outside", [](Fixture* f) { f->sections[1].rva = 0x3E00; }, nullptr, "lies outside the image"},
        {"cut off", nullptr, [](std::vector<uint8_t>* file) { file->resize(file->size() - 0x200); },
         "past the end of the file"},
        {"entry", [](Fixture* f) { f->entry = 0x3000; }, nullptr, "entry point is in no section"},
    };
    for (const Case& c : cases) {
        // Built anew for each case, so that one case's change cannot cause the next one's refusal.
        Fixture f = program_fixture();
        if (c.fixture) c.fixture(&f);
        std::vector<uint8_t> file = write_fixture(f);
        if (c.file) c.file(&file);
        std::vector<uint8_t> packed;
        PackFigures figures;
        std::string error;
        EXPECT_FALSE(pe_pack(file, stub, &packed, &figures, &error)) << c.what;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
    }
    // Nor is a stub without its record, or with data the packer would not copy.
    std::vector<uint8_t> packed;
    PackFigures figures;
    std::string error;
    Fixture no_record;
    no_record.sections.push_back({".text", 0x1000, {0x90, 0xC3}, CODE});
    EXPECT_FALSE(pe_pack(write_fixture(program_fixture()), write_fixture(no_record), &packed, &figures, &error));
    EXPECT_NE(error.find("stub's record"), std::string::npos) << error;
    // The program used as a stub has no record either, so the expected text also fixes which of
    // the two complaints comes first.
    EXPECT_FALSE(pe_pack(write_fixture(program_fixture()), write_fixture(program_fixture()), &packed, &figures, &error));
    EXPECT_NE(error.find("data outside its .text (section .data)"), std::string::npos) << error;
}

TEST(PackerPe, PacksAProgramWhoseImageComesBackWithItsIconInTheFile) {
    Fixture f = program_fixture();
    // The group's one entry describes a 16 by 16 icon of 96 bytes with id 1, matching the icon's
    // length and its name in the tree. Noise makes the icon easy to recognise in the packed file.
    const std::vector<uint8_t> icon = noise(96, 9), group = {0, 0, 1, 0, 1, 0, 16, 16, 16, 0, 1, 0, 4, 0, 96, 0, 0, 0, 1, 0};
    f.sections.push_back({".rsrc", 0x3000, icon_resources(0x3000, icon, group), DATA});
    f.directories[2][0] = 0x3000;
    f.directories[2][1] = 0x100;
    const std::vector<uint8_t> file = write_fixture(f);
    std::vector<uint8_t> packed, image;
    PackFigures figures;
    std::string error;
    ASSERT_TRUE(pe_pack(file, stub_fixture(), &packed, &figures, &error)) << error;
    EXPECT_EQ(figures.file_bytes, packed.size());
    EXPECT_EQ(figures.icon_bytes, icon.size() + group.size());
    ASSERT_TRUE(pe_unpack(packed, &image, &error)) << error;
    // Stops the test here if the image is short, because the checks below read it at fixed
    // offsets.
    ASSERT_GE(image.size(), f.image_size);

    // Headers and sections as mapped, the resources apart; the headers give
    // the size of the whole module, as the packed file's do.
    const size_t size_of_image = 0x58 + 56;
    EXPECT_EQ(get32(image, size_of_image), get32(packed, size_of_image));
    EXPECT_GT(get32(image, size_of_image), f.image_size);
    // Puts back the one header field expected to differ, so that all 0x200 header bytes can be
    // compared at once.
    put32(&image, size_of_image, f.image_size);
    EXPECT_TRUE(std::equal(file.begin(), file.begin() + 0x200, image.begin()));
    // Only .text and .data: the resource section is left out because its data entries now hold
    // other addresses.
    for (size_t s = 0; s < 2; ++s) {
        const FixtureSection& section = f.sections[s];
        EXPECT_TRUE(std::equal(section.data.begin(), section.data.end(), image.begin() + section.rva)) << section.name;
    }
    // The image's entries point at the icon's new place, in the file's own resource tree.
    const uint32_t icon_rva = get32(image, 0x3080), group_rva = get32(image, 0x3090);
    EXPECT_GE(icon_rva, f.image_size);
    // Must hold before the comparison below, which would otherwise read past the end of the image.
    ASSERT_LE(icon_rva + icon.size(), image.size());
    EXPECT_TRUE(std::equal(icon.begin(), icon.end(), image.begin() + icon_rva));
    EXPECT_TRUE(std::equal(group.begin(), group.end(), image.begin() + group_rva));
    // Finding the icon's bytes as they are shows that it is stored uncompressed in the packed
    // file.
    EXPECT_NE(std::search(packed.begin(), packed.end(), icon.begin(), icon.end()), packed.end());
    // The resource directory's RVA in the packed file's header. It can index the image directly,
    // since the image is laid out by RVA.
    const uint32_t tree = get32(packed, 0x58 + 112 + 2 * 8);
    EXPECT_EQ(get32(image, tree + 16), 3u);   // RT_ICON first
    EXPECT_EQ(get32(image, tree + 24), 14u);  // then RT_GROUP_ICON

    // What the packed file imports: the stub's three functions from KERNEL32.dll.
    const std::string names(packed.begin(), packed.end());
    // Building the string from iterators keeps the zero bytes, so the search covers the whole
    // file.
    for (const char* name : {"KERNEL32.dll", "LoadLibraryA", "GetProcAddress", "VirtualProtect"})
        EXPECT_NE(names.find(name), std::string::npos) << name;
    // The program before packing is a valid PE file, but pe_unpack must still refuse it.
    EXPECT_FALSE(pe_unpack(file, &image, &error));
    EXPECT_NE(error.find("not a file this packer wrote"), std::string::npos) << error;
}

}  // namespace
