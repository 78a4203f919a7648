/* The packer's decoder: LZ77 tokens over an adaptive binary range coder, and
 * the inverse of the call transform. Plain C that also compiles as C++: the
 * stub (stub.c, in the packed intro.exe) and the host tools (the packer's
 * unpack command, the tests, the fuzz target, the benchmark) include this
 * one file, so there is one decoder. It checks every read and write: a
 * damaged stream stops it with a failure, inside its buffers. The format is
 * described in README.md beside this file. Whichever thread calls it; no
 * state outside its arguments. */
#ifndef TOOLS_PACKER_LZ_DECODE_H
#define TOOLS_PACKER_LZ_DECODE_H

#include <stdint.h>

#include "tools/packer/stub_record.h"

/* Probabilities are 12-bit counts of a 0 bit, moved 1/16 of the way per bit. */
#define LZ_PROB_BITS 12
#define LZ_PROB_ONE (1u << LZ_PROB_BITS)
#define LZ_MOVE_BITS 4
/* Literals are modelled by the top LZ_LITERAL_BITS of the previous byte. */
#define LZ_LITERAL_BITS 3

/* The model's table of probabilities (uint16_t each), by part. */
#define LZ_NUMBER_SIZE 192
#define LZ_IS_MATCH 0                              /* 16: state x 4 + position & 3 */
#define LZ_IS_REP (LZ_IS_MATCH + 16)               /* 4: by state */
#define LZ_LENGTH (LZ_IS_REP + 4)                  /* a number: length - 1 */
#define LZ_REP_LENGTH (LZ_LENGTH + LZ_NUMBER_SIZE) /* a number: length - 1, at the last offset */
#define LZ_OFFSET (LZ_REP_LENGTH + LZ_NUMBER_SIZE) /* two numbers: length 2, longer */
#define LZ_LITERAL (LZ_OFFSET + 2 * LZ_NUMBER_SIZE)
#define LZ_PROB_COUNT (LZ_LITERAL + (0x300 << LZ_LITERAL_BITS))

typedef uint32_t __attribute__((aligned(1), may_alias)) lz_unaligned_u32;
typedef uint16_t __attribute__((aligned(1), may_alias)) lz_unaligned_u16;

typedef struct {
    const uint8_t* in;
    uint32_t at, in_size; /* a read past in_size takes 0, and the decode fails */
    uint32_t range;
    uint32_t code;
    uint16_t* probs;
} lz_decoder;

/* The stream's next byte; past its end 0, and the position stops one past it. */
static inline uint32_t lz_byte(lz_decoder* d) {
    if (d->at < d->in_size) return d->in[d->at++];
    d->at = d->in_size + 1;
    return 0;
}

static inline uint32_t lz_bit(lz_decoder* d, uint16_t* p) {
    uint32_t bound = (d->range >> LZ_PROB_BITS) * *p, bit;
    if (d->code < bound) {
        d->range = bound;
        *p = (uint16_t)(*p + ((LZ_PROB_ONE - *p) >> LZ_MOVE_BITS));
        bit = 0;
    } else {
        d->code -= bound;
        d->range -= bound;
        *p = (uint16_t)(*p - (*p >> LZ_MOVE_BITS));
        bit = 1;
    }
    while (d->range < (1u << 24)) {
        d->range <<= 8;
        d->code = (d->code << 8) | lz_byte(d);
    }
    return bit;
}

/* A number >= 1 as interleaved gamma bits: (more, next bit)... then a
 * stop bit. Up to 5 bits below the leading 1 the bits are a tree of their
 * own; past that each bit position has one probability. 0 when it would
 * not fit 31 bits (a damaged stream). */
static inline uint32_t lz_number(lz_decoder* d, uint16_t* p) {
    uint32_t v = 1, i = 0;
    for (;;) {
        uint16_t* more = v < 64 ? p + v : p + 128 + i;
        if (!lz_bit(d, more)) return v;
        if (i == 30) return 0;
        v = 2 * v + lz_bit(d, more + (v < 64 ? 64 : 32));
        ++i;
    }
}

/* Decodes exactly size bytes to out from the in_size bytes of the stream at
 * in; probs holds LZ_PROB_COUNT entries of scratch. 1 when the stream was
 * whole; 0 when it asks for a copy from before the start or past the end,
 * a number too large, or bytes past its end (out then holds anything). */
static inline int lz_decode(const uint8_t* in, uint32_t in_size, uint8_t* out, uint32_t size, uint16_t* probs) {
    lz_decoder d;
    uint32_t pos = 0, rep = 1, state = 0, i;
    for (i = 0; i < LZ_PROB_COUNT; ++i) probs[i] = LZ_PROB_ONE / 2;
    d.in = in;
    d.at = 0;
    d.in_size = in_size;
    d.range = 0xFFFFFFFFu;
    d.code = 0;
    for (i = 0; i < 4; ++i) d.code = (d.code << 8) | lz_byte(&d);
    d.probs = probs;
    while (pos < size) {
        if (!lz_bit(&d, probs + LZ_IS_MATCH + (state << 2 | (pos & 3)))) {
            uint16_t* p = probs + LZ_LITERAL + 0x300 * (pos ? out[pos - 1] >> (8 - LZ_LITERAL_BITS) : 0);
            uint32_t symbol = 1;
            if (state & 1) {
                /* After a match: the byte at the last offset is context while
                 * the bits agree with it. */
                uint32_t match = out[pos - rep];
                do {
                    uint32_t match_bit = (match >> 7) & 1, bit;
                    match <<= 1;
                    bit = lz_bit(&d, p + 0x100 + (match_bit << 8) + symbol);
                    symbol = symbol * 2 + bit;
                    if (bit != match_bit) break;
                } while (symbol < 0x100);
            }
            while (symbol < 0x100) symbol = symbol * 2 + lz_bit(&d, p + symbol);
            out[pos++] = (uint8_t)symbol;
            state = (state << 1) & 2;
        } else {
            uint32_t length;
            if (!(state & 1) && lz_bit(&d, probs + LZ_IS_REP + state)) {
                length = lz_number(&d, probs + LZ_REP_LENGTH) + 1;
            } else {
                length = lz_number(&d, probs + LZ_LENGTH) + 1;
                rep = lz_number(&d, probs + LZ_OFFSET + (length > 2 ? LZ_NUMBER_SIZE : 0));
            }
            if (length == 1 || rep == 0 || rep > pos || length > size - pos) return 0;
            while (length--) {
                out[pos] = out[pos - rep];
                ++pos;
            }
            state = ((state << 1) & 2) | 1;
        }
    }
    return d.at <= d.in_size;
}

/* The image's checksum (32-bit FNV-1a), kept in the stub's record. */
static inline uint32_t lz_checksum(const uint8_t* data, uint32_t size) {
    uint32_t sum = 2166136261u;
    while (size--) sum = (sum ^ *data++) * 16777619u;
    return sum;
}

/* The call transform undone: the 32-bit operand after each E8 (CALL) and E9
 * (JMP) byte was made absolute (target address as an offset from the image
 * base); this makes it relative again. code is at rva in the image. */
static inline void lz_calls_restore(uint8_t* code, uint32_t size, uint32_t rva) {
    uint32_t i = 0;
    while (i + 5 <= size) {
        if ((code[i] & 0xFE) == 0xE8) {
            lz_unaligned_u32* operand = (lz_unaligned_u32*)(code + i + 1);
            *operand -= rva + i + 5;
            i += 5;
        } else {
            ++i;
        }
    }
}

/* The call transform undone over every code section of a decoded image of
 * size bytes (its own PE headers at image name them). 0 when the headers or
 * a code section lie outside the image (nothing is then changed past them). */
static inline int lz_image_calls_restore(uint8_t* image, uint32_t size) {
    uint32_t nt, count, section;
    if (size < 0x40) return 0;
    nt = *(lz_unaligned_u32*)(image + PE_NT_AT);
    if (nt > size - PE_NT_OPTIONAL) return 0;
    count = *(lz_unaligned_u16*)(image + nt + PE_NT_SECTION_COUNT);
    section = nt + PE_NT_OPTIONAL + *(lz_unaligned_u16*)(image + nt + PE_NT_OPTIONAL_SIZE);
    if (section > size || count > (size - section) / PE_SECTION_SIZE) return 0;
    for (; count; --count, section += PE_SECTION_SIZE) {
        if (*(lz_unaligned_u32*)(image + section + PE_SEC_FLAGS) & PE_SCN_CODE) {
            uint32_t rva = *(lz_unaligned_u32*)(image + section + PE_SEC_RVA);
            uint32_t length = *(lz_unaligned_u32*)(image + section + PE_SEC_VIRTUAL_SIZE);
            if (rva > size || length > size - rva) return 0;
            lz_calls_restore(image + rva, length, rva);
        }
    }
    return 1;
}

#endif
