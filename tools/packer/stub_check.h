/* The stub's first check of the packed module it runs in, before anything
 * else reads the module: the record's fields lie inside the module's own
 * bounds (its SizeOfImage as the loader mapped it), the image decoded below
 * the packed section (never over the stub, its record or the compressed
 * image), and the file's checksum (32-bit FNV-1a) matches over every byte the
 * stub or the loader reads afterwards: the headers, then the packed section
 * up to packed_size with the record's import slots (the loader writes them)
 * and the checksum itself left out. The stub runs it on its module in
 * memory, `packer unpack` on the file mapped alike, so both refuse the same
 * files. Plain C that also compiles as C++; no state. */
#ifndef TOOLS_PACKER_STUB_CHECK_H
#define TOOLS_PACKER_STUB_CHECK_H

#include "tools/packer/stub_record.h"

typedef uint32_t __attribute__((aligned(1), may_alias)) stub_unaligned_u32;

/* FNV-1a over size bytes at data, going on from sum (2166136261 to begin). */
static inline uint32_t stub_sum(const uint8_t* data, uint32_t size, uint32_t sum) {
    while (size--) sum = (sum ^ *data++) * 16777619u;
    return sum;
}

/* The checksum of a packed module at base whose record is at record_rva and
 * whose packed section is packed_size bytes at packed_rva (the caller has
 * checked they lie in the module). */
static inline uint32_t stub_file_sum(const uint8_t* base, uint32_t record_rva, uint32_t packed_rva,
                                     uint32_t packed_size) {
    uint32_t sum = stub_sum(base, STUB_HEADERS_SIZE, 2166136261u);
    const uint32_t skip_from = record_rva + (uint32_t)offsetof(stub_record, slots);
    const uint32_t skip_to = record_rva + (uint32_t)offsetof(stub_record, packed_size);
    sum = stub_sum(base + packed_rva, skip_from - packed_rva, sum);
    return stub_sum(base + skip_to, packed_rva + packed_size - skip_to, sum);
}

/* 1 when the module of the packed program at base (mapped as the loader maps
 * it: headers, then sections at their RVAs), whose stub record is at
 * record_rva (the record's own place, not a field of it), may be decoded; 0
 * when the stub is to end with STUB_EXIT_DAMAGED. Reads only inside the
 * module's first page and inside the span the record's fields are checked
 * to lie in. */
static inline int stub_check(const uint8_t* base, uint32_t record_rva) {
    const stub_record* r = (const stub_record*)(base + record_rva);
    const uint32_t nt = *(const stub_unaligned_u32*)(base + PE_NT_AT);
    uint32_t module_size, packed, end;
    if (nt > STUB_HEADERS_SIZE - PE_NT_OPTIONAL - PE_OPT_IMAGE_SIZE - 4) return 0;
    module_size = *(const stub_unaligned_u32*)(base + nt + PE_NT_OPTIONAL + PE_OPT_IMAGE_SIZE);
    packed = (r->image_size + STUB_PAGE - 1) & ~(uint32_t)(STUB_PAGE - 1);
    end = packed + r->packed_size;
    /* (packed is below a page when image_size is 0 or wraps it.) */
    if (packed < STUB_PAGE || packed > module_size || r->packed_size > module_size - packed || record_rva < packed ||
        r->packed_size < sizeof *r || record_rva - packed > r->packed_size - (uint32_t)sizeof *r ||
        r->payload_rva < packed || r->payload_rva - packed > r->packed_size || r->payload_size > end - r->payload_rva)
        return 0;
    return stub_file_sum(base, record_rva, packed, r->packed_size) == r->file_sum;
}

#endif
