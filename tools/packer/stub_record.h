/* What the stub (stub.c, built for Windows) and the host packer (pe_pack.cpp)
 * agree on: the stub's record, which the packer finds by its magic and fills,
 * the stub's exit codes, and the offsets of the PE header fields both read.
 * Plain C that also compiles as C++ (the stub's hand-written code reads its
 * numbers: the declarations are left out for the assembler); no state. */
#ifndef TOOLS_PACKER_STUB_RECORD_H
#define TOOLS_PACKER_STUB_RECORD_H

#ifndef __ASSEMBLER__
#include <stddef.h>
#include <stdint.h>
#endif

#define STUB_MAGIC "cmpack01"
#define STUB_MAGIC_SIZE 8

/* The functions the stub imports from KERNEL32.dll, in the order of its
 * import address table (the record's slots). */
#define STUB_IMPORT_NAMES \
    {"LoadLibraryA", "GetProcAddress", "VirtualProtect", "VirtualAlloc", "VirtualFree", "ExitProcess"}
#ifndef __ASSEMBLER__
enum {
    STUB_LOAD_LIBRARY, STUB_GET_PROC_ADDRESS, STUB_VIRTUAL_PROTECT, STUB_VIRTUAL_ALLOC, STUB_VIRTUAL_FREE,
    STUB_EXIT_PROCESS, STUB_IMPORT_COUNT
};

/* The packed program's exit code when the stub cannot start the program. */
enum {
    STUB_EXIT_DAMAGED = 101,      /* the file is damaged: a record field out of bounds, the checksum differs */
    STUB_EXIT_NO_DLL = 102,       /* a DLL the program imports is missing */
    STUB_EXIT_NO_FUNCTION = 103,  /* a function the program imports is missing from its DLL */
    STUB_EXIT_NO_MEMORY = 104,    /* the model's memory could not be allocated */
};

/* The record in the stub's .text, 8-byte aligned. The slots are the packed
 * file's import address table (filled by the loader, a zero slot ends it);
 * the RVAs are from the packed module's base, which the stub takes from the
 * loader (stub_check.h). The packed section (the stub's code, this record,
 * the imports, the icon tree and the compressed image) starts at the first
 * page past image_size. */
typedef struct {
    uint8_t magic[STUB_MAGIC_SIZE];
    uint64_t slots[STUB_IMPORT_COUNT + 1];
    uint32_t file_sum;      /* the file's checksum: every byte mapped but the slots and this field (stub_check.h) */
    uint32_t packed_size;   /* bytes of the packed section the checksum covers, from its start */
    uint32_t image_size;    /* bytes decoded from the base: headers and sections */
    uint32_t payload_rva;   /* the compressed image */
    uint32_t payload_size;  /* its bytes */
} stub_record;
#endif

/* The packed file's headers: the first bytes of the file and of the module. */
#define STUB_HEADERS_SIZE 512
#define STUB_PAGE 4096

/* PE header fields: offsets from the PE signature (NT), from the optional
 * header (OPT, PE32+) and from a section header (SEC). */
#define PE_NT_AT 0x3C /* in the MZ header: where the PE signature is */
#define PE_NT_MACHINE 4
#define PE_NT_SECTION_COUNT 6
#define PE_NT_OPTIONAL_SIZE 20
#define PE_NT_CHARACTERISTICS 22
#define PE_NT_OPTIONAL 24
#define PE_MACHINE_X64 0x8664
#define PE_OPT_MAGIC 0 /* 0x20B for PE32+ */
#define PE_OPT_CODE_SIZE 4
#define PE_OPT_DATA_SIZE 8
#define PE_OPT_BSS_SIZE 12
#define PE_OPT_ENTRY 16
#define PE_OPT_CODE_BASE 20
#define PE_OPT_SECTION_ALIGNMENT 32
#define PE_OPT_FILE_ALIGNMENT 36
#define PE_OPT_IMAGE_SIZE 56
#define PE_OPT_HEADERS_SIZE 60
#define PE_OPT_CHECKSUM 64
#define PE_OPT_DLL_CHARACTERISTICS 70
#define PE_OPT_DIRECTORY_COUNT 108
#define PE_OPT_DIRECTORIES 112 /* 8 bytes each: rva, size */
#define PE_OPT_IMPORT_RVA (PE_OPT_DIRECTORIES + 1 * 8)
#define PE_SEC_VIRTUAL_SIZE 8
#define PE_SEC_RVA 12
#define PE_SEC_RAW_SIZE 16
#define PE_SEC_RAW_OFFSET 20
#define PE_SEC_FLAGS 36
#define PE_SECTION_SIZE 40
#define PE_SCN_CODE 0x20
#define PE_SCN_EXECUTE 0x20000000u
#define PE_SCN_WRITE 0x80000000u
/* An import descriptor: names (lookup table), DLL name, address table. */
#define PE_IMPORT_NAMES 0
#define PE_IMPORT_DLL 12
#define PE_IMPORT_SLOTS 16
#define PE_IMPORT_SIZE 20

#endif
