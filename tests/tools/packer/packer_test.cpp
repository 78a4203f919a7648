// The packer: the coder's round trip over inputs that take each of its
// paths, damaged streams, the call transform, and packing small PE
// fixtures: the ones it must refuse, one it packs, whose image comes back
// with its icon moved into the file, and that packed file damaged.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "tests/tools/packer/pe_fixture.h"
#include "tools/packer/cm_decode.h"
#include "tools/packer/cm_encode.h"
#include "tools/packer/pe_pack.h"

namespace {

using namespace packer_fixture;

// The stream decoded from a copy of exactly its size; false when the decoder says it is damaged.
bool decode(const std::vector<uint8_t>& stream, uint32_t size, std::vector<uint8_t>* out) {
    out->assign(size, 0);
    const CmMemory memory = cm_memory_new();
    return cm_decode(stream.data(), static_cast<uint32_t>(stream.size()), out->data(), size, memory.get());
}

std::vector<uint8_t> decode(const std::vector<uint8_t>& stream, uint32_t size) {
    std::vector<uint8_t> out;
    EXPECT_TRUE(decode(stream, size, &out));
    return out;
}

TEST(PackerCoder, RoundTripsAndPacksWhatRepeats) {
    std::vector<uint8_t> text;
    for (int i = 0; i < 400; ++i) {
        const std::string line = "row " + std::to_string(i * 7 % 64) + ": caption " + std::to_string(i % 5) + "\n";
        text.insert(text.end(), line.begin(), line.end());
    }
    // Records that differ in one field: repeats of the last offset after a literal.
    std::vector<uint8_t> records;
    for (int i = 0; i < 3000; ++i) {
        const uint8_t record[8] = {1, 2, 3, static_cast<uint8_t>(i), 5, 6, 7, static_cast<uint8_t>(i >> 3)};
        records.insert(records.end(), record, record + 8);
    }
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
        {"noise", noise(20000, 1), 20000 + 20000 / 20},  // adaptive models cost a little over 8 bits
        {"text", text, text.size() / 8},
        {"records", records, records.size() / 4},
        {"noise, a long run, the noise again", mixed, 3000 + 3000 / 20 + 3000 / 8},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> stream = cm_compress(c.data.data(), static_cast<uint32_t>(c.data.size()));
        EXPECT_EQ(decode(stream, static_cast<uint32_t>(c.data.size())), c.data) << c.what;
        EXPECT_LE(stream.size(), c.at_most) << c.what;
    }
}

// A stream cut short fails the decode; other damage decodes to something
// else, which the image's checksum catches (UnpackRefusesADamagedFile).
TEST(PackerCoder, RefusesStreamsCutShort) {
    std::vector<uint8_t> data = noise(2000, 4);
    for (int i = 0; i < 20; ++i) data.insert(data.end(), data.begin() + 100, data.begin() + 400);
    const std::vector<uint8_t> stream = cm_compress(data.data(), static_cast<uint32_t>(data.size()));
    std::vector<uint8_t> out;
    struct Case {
        const char* what;
        std::vector<uint8_t> stream;
        uint32_t size;
    } cases[] = {
        {"cut short", std::vector<uint8_t>(stream.begin(), stream.end() - 40), static_cast<uint32_t>(data.size())},
        {"nothing", {}, 100},
        {"three bytes", {1, 2, 3}, 1},
    };
    for (const Case& c : cases) EXPECT_FALSE(decode(c.stream, c.size, &out)) << c.what;
    // The decode stops at the stream's end: a short stream asked for 16 MiB
    // writes only its first bytes (the rest as it was), which also bounds its
    // work.
    std::vector<uint8_t> big(16u << 20, 0xA5);
    const CmMemory memory = cm_memory_new();
    EXPECT_FALSE(cm_decode(stream.data(), 64, big.data(), static_cast<uint32_t>(big.size()), memory.get()));
    EXPECT_EQ(std::count(big.begin() + 4096, big.end(), 0xA5), static_cast<long>(big.size()) - 4096);
}

// Instructions that name 0x1100 (a function) or 0x2040 (a variable) from
// different places, each with where its 32-bit field starts and where the
// instruction ends: the fields become those addresses, and come back.
TEST(PackerCoder, AddressTransformMakesTargetsAbsoluteAndBack) {
    struct Instruction {
        std::vector<uint8_t> bytes;  // the 32-bit field is zero here
        uint32_t field, target;
    } instructions[] = {
        {{0xE8, 0, 0, 0, 0}, 1, 0x1100},                          // call rel32
        {{0x48, 0x8B, 0x05, 0, 0, 0, 0}, 3, 0x2040},              // mov rax, [rip + disp32]
        {{0x90}, 0, 0},                                           // nop
        {{0xFF, 0x15, 0, 0, 0, 0}, 2, 0x2040},                    // call [rip + disp32]
        {{0xC7, 0x05, 0, 0, 0, 0, 0xE8, 0, 0, 0}, 2, 0x2040},     // mov dword [rip + disp32], imm32 (an E8 in it)
        {{0xE9, 0, 0, 0, 0}, 1, 0x1100},                          // jmp rel32
        {{0x8B, 0x44, 0x24, 0x08}, 0, 0},                         // mov eax, [rsp + 8]: no address
        {{0x66, 0x0F, 0x6F, 0x05, 0, 0, 0, 0}, 4, 0x2040},        // movdqa xmm0, [rip + disp32]
        {{0xE8, 0, 0, 0, 0}, 1, 0x1100},
    };
    const uint32_t rva = 0x1000;
    std::vector<uint8_t> code;
    std::vector<uint32_t> fields, starts;
    for (const Instruction& instruction : instructions) {
        const uint32_t at = static_cast<uint32_t>(code.size());
        starts.push_back(at);
        code.insert(code.end(), instruction.bytes.begin(), instruction.bytes.end());
        if (!instruction.target) continue;
        const uint32_t relative = instruction.target - (rva + static_cast<uint32_t>(code.size()));
        std::memcpy(&code[at + instruction.field], &relative, 4);
        fields.push_back(at + instruction.field);
    }
    code.push_back(0xE8);  // too near the end to have its field
    const std::vector<uint8_t> original = code;
    cm_addresses(code.data(), static_cast<uint32_t>(code.size()), rva, 1);
    size_t f = 0;
    for (const Instruction& instruction : instructions) {
        if (!instruction.target) continue;
        uint32_t absolute;
        std::memcpy(&absolute, &code[fields[f++]], 4);
        EXPECT_EQ(absolute, instruction.target) << "field at " << fields[f - 1];
    }
    EXPECT_TRUE(std::equal(instructions[6].bytes.begin(), instructions[6].bytes.end(), code.begin() + starts[6]));
    cm_addresses(code.data(), static_cast<uint32_t>(code.size()), rva, 0);
    EXPECT_EQ(code, original);
}

// The fixture's PE headers moved to the end of the file, past its SizeOfImage.
void headers_past_the_image(std::vector<uint8_t>* file) {
    const uint32_t moved = static_cast<uint32_t>(file->size());
    file->insert(file->end(), file->begin() + 0x40, file->begin() + 0x200);
    put32(file, 0x3C, moved);
}

TEST(PackerPe, RefusesWhatTheStubCannotRestore) {
    const std::vector<uint8_t> stub = stub_fixture();
    using FixtureChange = void (*)(Fixture*);
    using FileChange = void (*)(std::vector<uint8_t>*);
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
        {"no imports", [](Fixture* f) { f->directories[1][0] = 0; }, nullptr, "it imports nothing"},
        {"headers past the image", nullptr, headers_past_the_image, "lie past the headers' size"},
    };
    for (const Case& c : cases) {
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
    EXPECT_FALSE(pe_pack(write_fixture(program_fixture()), write_fixture(program_fixture()), &packed, &figures, &error));
    EXPECT_NE(error.find("data outside its .text (section .data)"), std::string::npos) << error;
}

// The program fixture with an icon (its image and group entry) in a .rsrc section.
const std::vector<uint8_t> fixture_icon = noise(96, 9);
const std::vector<uint8_t> fixture_icon_group = {0, 0, 1, 0, 1, 0, 16, 16, 16, 0, 1, 0, 4, 0, 96, 0, 0, 0, 1, 0};
Fixture program_with_icon_fixture() {
    Fixture f = program_fixture();
    f.sections.push_back({".rsrc", 0x3000, icon_resources(0x3000, fixture_icon, fixture_icon_group), DATA});
    f.directories[2][0] = 0x3000;
    f.directories[2][1] = 0x100;
    return f;
}

TEST(PackerPe, PacksAProgramWhoseImageComesBackWithItsIconInTheFile) {
    const Fixture f = program_with_icon_fixture();
    const std::vector<uint8_t>& icon = fixture_icon;
    const std::vector<uint8_t>& group = fixture_icon_group;
    const std::vector<uint8_t> file = write_fixture(f);
    std::vector<uint8_t> packed, image;
    PackFigures figures;
    std::string error;
    ASSERT_TRUE(pe_pack(file, stub_fixture(), &packed, &figures, &error)) << error;
    EXPECT_EQ(figures.file_bytes, packed.size());
    EXPECT_EQ(figures.icon_bytes, icon.size() + group.size());
    ASSERT_TRUE(pe_unpack(packed, &image, &error)) << error;
    ASSERT_GE(image.size(), f.image_size);

    // Headers and sections as mapped, the resources apart; the headers give
    // the size of the whole module, as the packed file's do.
    const size_t size_of_image = 0x58 + 56;
    EXPECT_EQ(get32(image, size_of_image), get32(packed, size_of_image));
    EXPECT_GT(get32(image, size_of_image), f.image_size);
    put32(&image, size_of_image, f.image_size);
    EXPECT_TRUE(std::equal(file.begin(), file.begin() + 0x200, image.begin()));
    for (size_t s = 0; s < 2; ++s) {
        const FixtureSection& section = f.sections[s];
        EXPECT_TRUE(std::equal(section.data.begin(), section.data.end(), image.begin() + section.rva)) << section.name;
    }
    // The image's entries point at the icon's new place, in the file's own resource tree.
    const uint32_t icon_rva = get32(image, 0x3080), group_rva = get32(image, 0x3090);
    EXPECT_GE(icon_rva, f.image_size);
    ASSERT_LE(icon_rva + icon.size(), image.size());
    EXPECT_TRUE(std::equal(icon.begin(), icon.end(), image.begin() + icon_rva));
    EXPECT_TRUE(std::equal(group.begin(), group.end(), image.begin() + group_rva));
    EXPECT_NE(std::search(packed.begin(), packed.end(), icon.begin(), icon.end()), packed.end());
    const uint32_t tree = get32(packed, 0x58 + 112 + 2 * 8);
    EXPECT_EQ(get32(image, tree + 16), 3u);   // RT_ICON first
    EXPECT_EQ(get32(image, tree + 24), 14u);  // then RT_GROUP_ICON

    // What the packed file imports: the stub's three functions from KERNEL32.dll.
    const std::string names(packed.begin(), packed.end());
    for (const char* name : {"KERNEL32.dll", "LoadLibraryA", "GetProcAddress", "VirtualProtect", "ExitProcess"})
        EXPECT_NE(names.find(name), std::string::npos) << name;
    EXPECT_FALSE(pe_unpack(file, &image, &error));
    EXPECT_NE(error.find("not a file this packer wrote"), std::string::npos) << error;
}

// A program whose image is 64 MiB, nearly all zeros past its sections (a
// large .bss): the zero runs are coded as runs, so it packs small and
// unpacks, the stub's way, with little work. The bound is on that work (the
// bits coded through the full model, the same in the encoder), not on time:
// a few pages' worth, where every byte through the model would be 2^29.
TEST(PackerPe, PacksA64MiBImageOfZerosAsRuns) {
    Fixture f = program_fixture();
    f.image_size = 0x3FFF000;
    const std::vector<uint8_t> file = write_fixture(f);
    std::vector<uint8_t> packed, image, payload;
    PackFigures figures;
    std::string error;
    ASSERT_TRUE(pe_pack(file, stub_fixture(), &packed, &figures, &error)) << error;
    EXPECT_LT(figures.payload_bytes, 2048u);
    ASSERT_TRUE(pe_unpack(packed, &image, &error)) << error;
    ASSERT_GE(image.size(), f.image_size);
    EXPECT_TRUE(std::equal(f.sections[1].data.begin(), f.sections[1].data.end(), image.begin() + f.sections[1].rva));
    EXPECT_EQ(std::count(image.begin() + 0x3000, image.begin() + f.image_size, 0), f.image_size - 0x3000);

    uint32_t image_bytes;
    ASSERT_TRUE(pe_payload(packed, &payload, &image_bytes, &error)) << error;
    std::vector<uint8_t> decoded(image_bytes, 0);
    const CmMemory memory = cm_memory_new();
    ASSERT_TRUE(cm_decode(payload.data(), static_cast<uint32_t>(payload.size()), decoded.data(), image_bytes,
                          memory.get()));
    EXPECT_LT(memory->modelled, 8u * 4 * 4096) << "bits coded through the model";
}

// The file's checksum covers every byte of the packed file that the stub
// or the loader reads: a bit flipped anywhere in the headers or the packed
// section (stub, record, imports, icon tree, compressed image) is refused as
// damaged, and so is a record field set out of the module's bounds; only
// the import slots, which the loader writes over, and the padding after
// the compressed image may change, and the image comes back the same.
TEST(PackerPe, UnpackRefusesADamagedFile) {
    const Fixture f = program_with_icon_fixture();
    std::vector<uint8_t> packed, image, damaged_image;
    PackFigures figures;
    std::string error;
    ASSERT_TRUE(pe_pack(write_fixture(f), stub_fixture(), &packed, &figures, &error)) << error;
    ASSERT_TRUE(pe_unpack(packed, &image, &error)) << error;
    const size_t record = static_cast<size_t>(
        std::search(packed.begin(), packed.end(), &STUB_MAGIC[0], &STUB_MAGIC[STUB_MAGIC_SIZE]) - packed.begin());
    const size_t slots = record + offsetof(stub_record, slots), slots_end = record + offsetof(stub_record, file_sum);
    for (size_t i = 0; i < packed.size(); i += 7) {
        std::vector<uint8_t> damaged = packed;
        damaged[i] ^= static_cast<uint8_t>(1u << (i % 8));
        const bool covered = i < figures.data_bytes && (i < slots || i >= slots_end);
        const bool unpacked = pe_unpack(damaged, &damaged_image, &error);
        EXPECT_EQ(unpacked, !covered) << "a flip at " << i << ": " << error;
        if (unpacked) {
            EXPECT_TRUE(std::equal(image.begin(), image.begin() + figures.image_bytes, damaged_image.begin()))
                << "a flip at " << i << " gave another image";
        } else if (i >= 0x200 && (i < record || i >= record + STUB_MAGIC_SIZE)) {
            // (A flip in the headers or in the record's magic may be refused before the check.)
            EXPECT_NE(error.find("damaged"), std::string::npos) << "a flip at " << i << ": " << error;
        }
    }

    const uint32_t module_size = get32(packed, 0x58 + PE_OPT_IMAGE_SIZE);
    struct Field {
        const char* what;
        size_t field;
        uint32_t value;
    } fields[] = {
        {"image size 0", offsetof(stub_record, image_size), 0},
        {"image size over the stub", offsetof(stub_record, image_size), module_size - 0x800},
        {"image size 0xFFFFFFFF", offsetof(stub_record, image_size), 0xFFFFFFFFu},
        {"compressed image outside the module", offsetof(stub_record, payload_rva), module_size},
        {"compressed image at 0", offsetof(stub_record, payload_rva), 0},
        {"compressed image longer than the file", offsetof(stub_record, payload_size), 0x10000},
        {"packed section past the module", offsetof(stub_record, packed_size), module_size},
        {"packed section without the record", offsetof(stub_record, packed_size), 8},
    };
    for (const Field& c : fields) {
        std::vector<uint8_t> damaged = packed;
        put32(&damaged, record + c.field, c.value);
        EXPECT_FALSE(pe_unpack(damaged, &damaged_image, &error)) << c.what;
        EXPECT_NE(error.find("stub record field out of bounds"), std::string::npos) << c.what << ": " << error;
    }
}

}  // namespace
