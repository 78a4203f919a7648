/* The packer's coder, decoding side: a context-mixing model that predicts
 * each bit of the image from several contexts (orders 0-6, a match model,
 * x86 instruction contexts inside code sections, delta contexts for sampled
 * sound and sparse contexts elsewhere), mixed by an adaptive logistic mixer
 * and refined by two adaptive probability maps, over a binary arithmetic
 * coder; also the inverse of the address transform. Plain C that also
 * compiles as C++: the stub (stub.c, in the packed intro.exe), the
 * compressor (cm_encode.cpp) and every host tool include this one file, so
 * there is one model; the stub has most of the decoder hand-written
 * (stub_model.S), of which this C is the reference. The decoder checks every
 * read and write: a damaged stream stops it with a failure, inside its
 * buffers. The format is described in README.md beside this file.
 * Whichever thread calls it; no state outside its arguments. */
#ifndef TOOLS_PACKER_CM_DECODE_H
#define TOOLS_PACKER_CM_DECODE_H

#include <stdint.h>

#include "tools/packer/cm_layout.h"
#include "tools/packer/stub_record.h"

/* Learning: a counter moves by 1/(n + 1.5) of its error after n bits, n
 * up to CM_COUNTER_LIMIT (quick to adapt: the image changes kind often); a
 * mixer weight (16.16, starting at one eighth) by input x 3/4 of the error
 * (12 bits) >> CM_MIXER_SHIFT. */
#define CM_COUNTER_LIMIT 6
#define CM_MIXER_SHIFT 10
#define CM_WEIGHT_START (1 << 13)

/* The model's constant tables; the stub places them in its code (it copies
 * nothing else) by defining CM_TABLE before including this file. */
#ifndef CM_TABLE
#define CM_TABLE static const
#endif
/* The image's own headers checked before the address transform follows
 * them; the stub, which runs it only once the file's checksum matched (the
 * packer checked those headers), leaves the checks out. */
#ifndef CM_CHECKED
#define CM_CHECKED 1
#endif
/* Functions the stub keeps as calls (smaller code) where the host inlines
 * them, and the rest; the stub gives both its own calling convention. */
#ifndef CM_CALL
#define CM_CALL static inline
#endif
#ifndef CM_INLINE
#define CM_INLINE static inline
#endif
/* With CM_HAND_WRITTEN the functions the stub has in its hand-written code
 * (stub_model.S) are only declared here, with CM_EXTERN's convention; their
 * C here is the reference that code is tested against. */
#ifndef CM_EXTERN
#define CM_EXTERN
#endif

typedef uint32_t __attribute__((aligned(1), may_alias)) cm_unaligned_u32;
typedef uint16_t __attribute__((aligned(1), may_alias)) cm_unaligned_u16;


/* The scratch the model needs (zeroed: a fresh counter reads as one half). */
typedef struct {
    uint32_t modelled; /* bits coded through the full model so far: the work done, for tests */
    uint16_t counters[CM_HASHED][1u << CM_BUCKET_BITS][16];
    uint32_t match_last[1u << CM_MATCH_BITS];
    int32_t weights[4 * 256 + 256][CM_INPUTS];
    uint16_t apm[256 * 33];
    int16_t stretch[4096];
    uint16_t match_counters[64];
    uint16_t run_p[CM_RUN_GROWTH + 1]; /* by block length: a counter of blocks not all zeros */
} cm_memory;

typedef struct {
    /* The scalars first, the arrays last: the fields the code reads most
     * sit within a byte's displacement of the record's start. */
    cm_memory* m;
    const uint8_t* buf; /* the bytes so far (the encoder's input, the decoder's output) */
    uint32_t pos, size, bit_count, c0, c4, c8;
    int32_t* weights[2];
    int32_t mixer_p[2];
    uint32_t apm_index, apm_weight;
    /* The match model: where the current match reads, its length. */
    uint32_t match_ptr, match_length, match_slot, match_bit;
    /* The x86 length decoder: what the next byte is, the opcode, the
     * operand bytes left, prefixes, the last two opcodes. */
    uint32_t x_state, x_opcode, x_left, x_after, x_prefix, x_history, x_modrm;
    uint32_t code_ranges, in_code, code_found;
    /* Zero runs: the next block's length (a shift), whether a block may be
     * asked for (not after a no to the shortest until a nonzero byte). */
    uint32_t run_blocks, run_closed;
    int32_t inputs[CM_INPUTS];
    uint32_t hashes[CM_HASHED];
    uint16_t* slots[CM_HASHED];
    /* Code sections [start, end), found in the image's own headers. */
    uint32_t code_start[CM_CODE_RANGES], code_end[CM_CODE_RANGES];
} cm_model;

/* The stub's hand-written parts (stub_model.S) read the record at these places. */
#ifdef __cplusplus
#define CM_LAYOUT_CHECK(field, at) static_assert(offsetof(cm_model, field) == at, #field)
#else
#define CM_LAYOUT_CHECK(field, at) _Static_assert(offsetof(cm_model, field) == at, #field)
#endif
CM_LAYOUT_CHECK(m, CM_AT_M);
CM_LAYOUT_CHECK(buf, CM_AT_BUF);
CM_LAYOUT_CHECK(pos, CM_AT_POS);
CM_LAYOUT_CHECK(size, CM_AT_SIZE);
CM_LAYOUT_CHECK(bit_count, CM_AT_BIT_COUNT);
CM_LAYOUT_CHECK(c0, CM_AT_C0);
CM_LAYOUT_CHECK(c4, CM_AT_C4);
CM_LAYOUT_CHECK(c8, CM_AT_C8);
CM_LAYOUT_CHECK(weights, CM_AT_WEIGHTS);
CM_LAYOUT_CHECK(mixer_p, CM_AT_MIXER_P);
CM_LAYOUT_CHECK(apm_index, CM_AT_APM_INDEX);
CM_LAYOUT_CHECK(apm_weight, CM_AT_APM_WEIGHT);
CM_LAYOUT_CHECK(match_ptr, CM_AT_MATCH_PTR);
CM_LAYOUT_CHECK(match_length, CM_AT_MATCH_LENGTH);
CM_LAYOUT_CHECK(match_slot, CM_AT_MATCH_SLOT);
CM_LAYOUT_CHECK(match_bit, CM_AT_MATCH_BIT);
CM_LAYOUT_CHECK(x_state, CM_AT_X_STATE);
CM_LAYOUT_CHECK(x_opcode, CM_AT_X_OPCODE);
CM_LAYOUT_CHECK(x_left, CM_AT_X_LEFT);
CM_LAYOUT_CHECK(x_after, CM_AT_X_AFTER);
CM_LAYOUT_CHECK(x_prefix, CM_AT_X_PREFIX);
CM_LAYOUT_CHECK(x_history, CM_AT_X_HISTORY);
CM_LAYOUT_CHECK(x_modrm, CM_AT_X_MODRM);
CM_LAYOUT_CHECK(code_ranges, CM_AT_CODE_RANGES);
CM_LAYOUT_CHECK(in_code, CM_AT_IN_CODE);
CM_LAYOUT_CHECK(code_found, CM_AT_CODE_FOUND);
CM_LAYOUT_CHECK(run_blocks, CM_AT_RUN_BLOCKS);
CM_LAYOUT_CHECK(run_closed, CM_AT_RUN_CLOSED);
CM_LAYOUT_CHECK(inputs, CM_AT_INPUTS);
CM_LAYOUT_CHECK(hashes, CM_AT_HASHES);
CM_LAYOUT_CHECK(slots, CM_AT_SLOTS);
CM_LAYOUT_CHECK(code_start, CM_AT_CODE_START);
CM_LAYOUT_CHECK(code_end, CM_AT_CODE_END);
#ifdef __cplusplus
#define CM_MEMORY_CHECK(field, at) static_assert(offsetof(cm_memory, field) == at, #field)
#else
#define CM_MEMORY_CHECK(field, at) _Static_assert(offsetof(cm_memory, field) == at, #field)
#endif
CM_MEMORY_CHECK(match_last, CM_MEMORY_MATCH_LAST);
CM_MEMORY_CHECK(weights, CM_MEMORY_WEIGHTS);
CM_MEMORY_CHECK(apm, CM_MEMORY_APM);
CM_MEMORY_CHECK(stretch, CM_MEMORY_STRETCH);
CM_MEMORY_CHECK(match_counters, CM_MEMORY_MATCH_COUNTERS);
CM_MEMORY_CHECK(run_p, CM_MEMORY_RUN_P);
#ifdef __cplusplus
static_assert(sizeof(cm_model) == CM_MODEL_SIZE, "cm_model");
#else
_Static_assert(sizeof(cm_model) == CM_MODEL_SIZE, "cm_model");
#endif

/* x86 byte kinds, the length decoder's states. */
enum { CM_X_OPCODE, CM_X_OPCODE2, CM_X_OPCODE3, CM_X_MODRM, CM_X_SIB, CM_X_DISP, CM_X_IMM };

/* squash(x) ~ 4096 / (1 + e^(-x / 256)), by interpolation between its
 * values at multiples of 128. The table is the format, not the formula:
 * the encoder and every decoder must read these very numbers. They are the
 * formula rounded down but at two points: 2047 at 0 (the formula gives
 * 2048) and 4024 at 1024 (it gives 4022.3). */
#ifdef CM_HAND_WRITTEN
CM_EXTERN int32_t cm_squash(int32_t x);
#else
CM_CALL int32_t cm_squash(int32_t x) {
    CM_TABLE uint16_t at[33] = {CM_SQUASH_POINTS};
    int32_t w;
    if (x > 2047) x = 2047;
    if (x < -2047) x = -2047;
    w = x & 127;
    x = (x >> 7) + 16;
    return (at[x] * (128 - w) + at[x + 1] * w + 64) >> 7;
}
#endif

#ifndef CM_HAND_WRITTEN
CM_CALL uint32_t cm_hash(uint32_t a, uint32_t b) {
    uint32_t h = a * CM_HASH_A ^ b * CM_HASH_B;
    return h ^ h >> 15;
}
#endif

/* A counter (16 bits): the probability of a 1 in its top 12 bits, stored
 * as an offset from one half so that 0 is fresh, its count in the low 4. */
CM_INLINE uint32_t cm_counter_p(uint32_t c) { return (c >> 4) ^ 0x800u; }

#ifdef CM_HAND_WRITTEN
CM_EXTERN uint32_t cm_counter_update(uint32_t c, uint32_t bit, uint32_t limit);
#else
CM_CALL uint32_t cm_counter_update(uint32_t c, uint32_t bit, uint32_t limit) {
    CM_TABLE uint16_t rate[16] = {CM_COUNTER_RATES};
    int32_t p = (int32_t)cm_counter_p(c), n = c & 15;
    p += ((bit ? 4095 - p : -p) * rate[n] + 32768) >> 16;
    if (n < (int32_t)limit) ++n;
    return ((uint32_t)p ^ 0x800u) << 4 | n;
}
#endif

#ifdef CM_HAND_WRITTEN
CM_EXTERN void cm_init(cm_model* s, cm_memory* m, const uint8_t* buf, uint32_t size);
#else
CM_CALL void cm_init(cm_model* s, cm_memory* m, const uint8_t* buf, uint32_t size) {
    int32_t i, j;
    uint8_t* clear = (uint8_t*)s;
    for (i = 0; i < (int32_t)sizeof *s; ++i) clear[i] = 0;
    s->m = m;
    s->buf = buf;
    s->size = size;
    s->c0 = 1;
    /* stretch = squash^-1 over 12-bit probabilities. */
    for (i = -2047, j = 0; i <= 2047; ++i) {
        int32_t v = cm_squash(i);
        while (j <= v) m->stretch[j++] = (int16_t)i;
    }
    while (j < 4096) m->stretch[j++] = 2047;
    for (i = 0; i < 4 * 256 + 256; ++i)
        for (j = 0; j < CM_INPUTS; ++j) m->weights[i][j] = CM_WEIGHT_START;
    for (i = 0; i < 33; ++i) {
        uint16_t v = (uint16_t)(cm_squash((i - 16) * 128) * 16);
        for (j = 0; j < 256; ++j) m->apm[j * 33 + i] = v;
    }
}
#endif

#ifdef CM_HAND_WRITTEN
CM_EXTERN void cm_x86_step(cm_model* s, uint32_t b);
#else
/* Per one-byte opcode a nibble: 8 when a ModRM byte follows, plus the
 * immediate: 1, 2 or 3 bytes, 4 for 2 or 4 by the operand size, 5 for that
 * or 8 with REX.W (B8-BF), 6 for 8 (A0-A3); 7 for a prefix or REX. */
CM_INLINE uint32_t cm_x86_opcode(uint32_t op) {
    CM_TABLE uint32_t map[32] = {CM_X86_OPCODE_MAP};
    return map[op >> 3] >> (op & 7) * 4 & 15;
}

/* The length decoder takes byte b: the kind of the next byte. */
CM_CALL void cm_x86_step(cm_model* s, uint32_t b) {
    uint32_t state = s->x_state;
    if (state <= CM_X_OPCODE3) {
        uint32_t kind = 8, immediate = s->x_left;
        if (state == CM_X_OPCODE) {
            kind = cm_x86_opcode(b);
            if (kind == 7) {
                s->x_prefix |= b == 0x66 ? 1 : (b & 0xF0) != 0x40 ? 4 : b & 8 ? 2 : 8;
                return;
            }
            immediate = kind & 7;
            if (immediate >= 4)
                immediate = immediate == 6 || (immediate == 5 && s->x_prefix & 2) ? 8 : s->x_prefix & 1 ? 2 : 4;
        } else if (state == CM_X_OPCODE2) {
            /* Two-byte opcodes: a ModRM byte but for the long conditional jumps. */
            immediate = (b & 0xFC) == 0x70 || b == 0xC2 || b == 0xC6 || b == 0xBA;
            if ((b & 0xF0) == 0x80) kind = 0, immediate = 4;
        }
        if (b == 0x0F && state == CM_X_OPCODE) state = CM_X_OPCODE2, kind = 0;
        else if ((b == 0x38 || b == 0x3A) && state == CM_X_OPCODE2)
            state = CM_X_OPCODE3, immediate = b == 0x3A, kind = 0;
        else state = kind & 8 ? CM_X_MODRM : CM_X_IMM;
        s->x_opcode = s->x_state << 8 | b;
        s->x_left = immediate;
        if (!kind && state != CM_X_IMM) {
            s->x_state = state;
            return;
        }
    } else if (state == CM_X_MODRM) {
        uint32_t mod = b >> 6, rm = b & 7;
        s->x_modrm = b;
        if ((s->x_opcode == 0xF6 || s->x_opcode == 0xF7) && !(b & 0x38)) s->x_left = s->x_opcode == 0xF6 ? 1 : 4;
        s->x_after = mod == 1 ? 1 : mod == 2 || (mod == 0 && rm == 5) ? 4 : 0;
        state = mod != 3 && rm == 4 ? CM_X_SIB : CM_X_DISP;
    } else if (state == CM_X_SIB) {
        if ((b & 7) == 5 && !(s->x_modrm >> 6)) s->x_after = 4;
        state = CM_X_DISP;
    } else if (state == CM_X_DISP) {
        --s->x_after;
    } else {
        --s->x_left;
    }
    if (state == CM_X_DISP && !s->x_after) state = CM_X_IMM;
    if (state == CM_X_IMM && !s->x_left) {
        state = CM_X_OPCODE;
        s->x_history = s->x_history << 12 | s->x_opcode;
        s->x_prefix = 0;
    }
    s->x_state = state;
}
#endif

#ifdef CM_HAND_WRITTEN
CM_EXTERN void cm_find_code(cm_model* s);
#else
/* The code sections named by the image's headers, once they are all there
 * (the headers lie in its first page). */
CM_CALL void cm_find_code(cm_model* s) {
    const uint8_t* b = s->buf;
    uint32_t nt = *(const cm_unaligned_u32*)(b + PE_NT_AT), count, at;
    if (b[0] != 'M' || b[1] != 'Z' || nt > 0x800) return;
    count = *(const cm_unaligned_u16*)(b + nt + PE_NT_SECTION_COUNT);
    at = nt + PE_NT_OPTIONAL + *(const cm_unaligned_u16*)(b + nt + PE_NT_OPTIONAL_SIZE);
    for (; count && at <= 0x1000 - PE_SECTION_SIZE && s->code_ranges < CM_CODE_RANGES; --count, at += PE_SECTION_SIZE) {
        if (*(const cm_unaligned_u32*)(b + at + PE_SEC_FLAGS) & PE_SCN_CODE) {
            s->code_start[s->code_ranges] = *(const cm_unaligned_u32*)(b + at + PE_SEC_RVA);
            s->code_end[s->code_ranges] =
                s->code_start[s->code_ranges] + *(const cm_unaligned_u32*)(b + at + PE_SEC_VIRTUAL_SIZE);
            ++s->code_ranges;
        }
    }
}
#endif

#ifdef CM_HAND_WRITTEN
CM_EXTERN void cm_byte_contexts(cm_model* s);
#else
/* The last four bytes, each rounded to a multiple of 2^shift (its shift a
 * nibble of shifts, the last byte's lowest), wrapping as deltas do. */
CM_CALL uint32_t cm_shape(uint32_t c4, uint32_t shifts) {
    uint32_t shape = 0, k;
    for (k = 0; k < 4; ++k, c4 >>= 8, shifts >>= 4) {
        uint32_t shift = shifts & 15;
        shape = shape << 8 | (((c4 & 255) + (1u << shift >> 1)) & 255) >> shift;
    }
    return shape;
}

/* The contexts of the next byte, at s->pos. */
CM_CALL void cm_byte_contexts(cm_model* s) {
    uint32_t c4 = s->c4, c8 = s->c8, i, pos = s->pos, code = 0;
    uint32_t c1 = c4 & 255, c2 = c4 >> 8 & 255, c3 = c4 >> 16 & 255;
    if (pos >= 0x1000 && !s->code_found) s->code_found = 1, cm_find_code(s);
    for (i = 0; i < s->code_ranges; ++i) code |= pos >= s->code_start[i] && pos < s->code_end[i];
    if (!code) s->x_state = CM_X_OPCODE, s->x_prefix = 0;
    s->in_code = code;
    /* Orders 0 to 4 (order 0 is no context: its hash is 0), and 6. */
    uint32_t context[CM_HASHED];
    for (i = 0; i < 5; ++i) context[i] = c4 & (uint32_t)((1ull << 8 * i) - 1);
    context[5] = c4;
    if (code) {
        uint32_t kind = s->x_state, field = kind == CM_X_DISP ? s->x_after : kind == CM_X_IMM ? s->x_left : 0;
        context[6] = kind << 20 | s->x_opcode << 8 | field << 4 | s->x_prefix;
        context[7] = kind << 28 | s->x_opcode << 16 | (kind >= CM_X_SIB ? s->x_modrm : c1) << 8 | field;
        context[8] = kind == CM_X_OPCODE ? (s->x_history & 0xFFFFFF) : kind << 24 | (c4 & 0xFFFF);
    } else {
        /* Sampled sound stored as deltas (8-bit samples, as XM keeps them):
         * the last four deltas, rounded to coarser steps the further back
         * they are (the wave's shape), in three resolutions, one in place of
         * order 4; and the next delta predicted as 2 d1 - d2 (a smooth wave)
         * with the last two changes, rounded. */
        context[4] = cm_shape(c4, 0x5432);
        context[6] = ((2 * c1 - c2 + 2) & 0xFC) << 8 | ((c1 - c2 + 8) & 0xF0) | ((c2 - c3 + 16) & 0xE0) << 16;
        context[7] = cm_shape(c4, 0x7653);
        context[8] = cm_shape(c4, 0x4444);
    }
    for (i = 0; i < CM_HASHED; ++i) s->hashes[i] = cm_hash(i, context[i]);
    s->hashes[5] = cm_hash(s->hashes[5], c8 & 0xFFFF);
    /* The match model: the longest recent string ending here, continued. */
    if (pos >= CM_MATCH_MIN) {
        uint32_t h = (c4 * CM_MATCH_HASH ^ (c8 & 0xFFFF) * CM_HASH_A) >> (32 - CM_MATCH_BITS);
        if (s->match_length && s->buf[s->match_ptr] == c1 && s->match_length < 65535) {
            ++s->match_length;
            ++s->match_ptr;
        } else {
            s->match_length = 0;
            s->match_ptr = s->m->match_last[h];
            if (s->match_ptr) {
                while (s->match_length < 32 && s->match_length < s->match_ptr &&
                       s->buf[s->match_ptr - 1 - s->match_length] == s->buf[pos - 1 - s->match_length])
                    ++s->match_length;
            }
        }
        s->m->match_last[h] = pos;
    }
}
#endif

/* The node of the nibble's bit tree the next bit is at: 1, then the
 * nibble's bits so far under it (1-15); each bucket holds one nibble. */
CM_INLINE uint32_t cm_node(const cm_model* s) {
    return s->bit_count < 4 ? s->c0 : (s->c0 & ((1u << (s->bit_count - 4)) - 1)) | 1u << (s->bit_count - 4);
}

#ifdef CM_HAND_WRITTEN
CM_EXTERN uint32_t cm_predict(cm_model* s);
#else
/* The probability (12 bits) that the next bit is 1. */
CM_INLINE uint32_t cm_predict(cm_model* s) {
    cm_memory* m = s->m;
    uint32_t i, j, c0 = s->c0, node;
    int32_t mixed = 0;
    int64_t dot;
    if ((s->bit_count & 3) == 0) {
        for (i = 0; i < CM_HASHED; ++i)
            s->slots[i] = m->counters[i][cm_hash(s->hashes[i], c0) >> (32 - CM_BUCKET_BITS)];
    }
    node = cm_node(s);
    for (i = 0; i < CM_HASHED; ++i) s->inputs[i] = m->stretch[cm_counter_p(s->slots[i][node])];
    if (s->match_length) {
        uint32_t expected = (s->buf[s->match_ptr] + 256) >> (7 - s->bit_count);
        if ((expected >> 1) == c0) {
            uint32_t length = s->match_length > 15 ? 15 : s->match_length;
            s->match_bit = expected & 1;
            s->match_slot = length * 2 + s->match_bit;
            {
                int32_t st = m->stretch[cm_counter_p(m->match_counters[s->match_slot])];
                s->inputs[CM_HASHED] = s->match_bit ? st : -st;
            }
        } else {
            s->match_length = 0;
            s->inputs[CM_HASHED] = 0;
        }
    } else {
        s->inputs[CM_HASHED] = 0;
    }
    s->inputs[CM_HASHED + 1] = 256;
    /* Two mixers, their weights chosen by different contexts: the partial
     * byte with the data kind; the bit's place with the instruction field in
     * code, or with the previous byte's top bits elsewhere. Their outputs
     * are averaged. */
    s->weights[0] = m->weights[(s->in_code * 2 + (s->match_length != 0)) << 8 | c0];
    s->weights[1] = m->weights[4 * 256 + (s->in_code ? s->x_state * 8 + s->bit_count
                                                     : 64 + ((s->c4 & 255) >> 5 << 3) + s->bit_count)];
    for (j = 0; j < 2; ++j) {
        dot = 0;
        for (i = 0; i < CM_INPUTS; ++i) dot += (int64_t)s->inputs[i] * s->weights[j][i];
        s->mixer_p[j] = cm_squash((int32_t)(dot >> 16));
        mixed += (int32_t)(dot >> 17);
    }
    {
        /* The map: the mixed probability refined by the partial byte, between two of its 33 steps. */
        int32_t st = mixed < -2047 ? -2047 : mixed > 2047 ? 2047 : mixed;
        uint32_t w = (uint32_t)(st + 2048) & 127, p;
        s->apm_index = c0 * 33 + ((uint32_t)(st + 2048) >> 7);
        s->apm_weight = w;
        p = (m->apm[s->apm_index] * (128 - w) + m->apm[s->apm_index + 1] * w) >> 11;
        /* 1 to 4095 as it is: squash gives 1 to 4094, the map 0 to 4095. */
        return (cm_squash(mixed) + p + 1) >> 1;
    }
}
#endif

#ifdef CM_HAND_WRITTEN
CM_EXTERN void cm_update(cm_model* s, uint32_t bit);
#else
CM_CALL void cm_apm_update(uint16_t* a, uint32_t weight, uint32_t bit) {
    int32_t target = bit ? 65535 : 0;
    a[0] = (uint16_t)(a[0] + ((target - a[0]) * (int32_t)(128 - weight) >> 13));
    a[1] = (uint16_t)(a[1] + ((target - a[1]) * (int32_t)weight >> 13));
}

/* The model learns the bit just coded. */
CM_INLINE void cm_update(cm_model* s, uint32_t bit) {
    cm_memory* m = s->m;
    uint32_t i, node;
    uint32_t j;
    node = cm_node(s);
    ++m->modelled;
    for (j = 0; j < 2; ++j) {
        int32_t err = ((int32_t)(bit << 12) - s->mixer_p[j]) * 3 / 4;
        for (i = 0; i < CM_INPUTS; ++i) s->weights[j][i] += (s->inputs[i] * err) >> CM_MIXER_SHIFT;
    }
    for (i = 0; i < CM_HASHED; ++i)
        s->slots[i][node] = (uint16_t)cm_counter_update(s->slots[i][node], bit, CM_COUNTER_LIMIT);
    if (s->match_length) {
        m->match_counters[s->match_slot] = (uint16_t)cm_counter_update(m->match_counters[s->match_slot], bit, 15);
    }
    cm_apm_update(m->apm + s->apm_index, s->apm_weight, bit);
    s->c0 = s->c0 << 1 | bit;
    if (++s->bit_count == 8) {
        uint32_t byte = s->c0 & 255;
        if (byte) s->run_closed = 0, s->run_blocks = 0;
        s->c8 = s->c8 << 8 | s->c4 >> 24;
        s->c4 = s->c4 << 8 | byte;
        s->c0 = 1;
        s->bit_count = 0;
        if (s->in_code) cm_x86_step(s, byte);
        ++s->pos;
        if (s->pos < s->size) cm_byte_contexts(s);
    }
}
#endif

#ifdef CM_HAND_WRITTEN
CM_EXTERN uint32_t cm_run_block(cm_model* s);
CM_EXTERN void cm_run_update(cm_model* s, uint32_t bit, uint32_t block);
#else
/* Zero runs. The bytes of a block of zeros asked for at s->pos (a byte's
 * start), or 0 when none is asked for: on a block's boundary past 8 zero
 * bytes, outside code, where a block fits in the image. */
CM_CALL uint32_t cm_run_block(cm_model* s) {
    if (s->run_closed || s->in_code || s->c4 || s->c8 || (s->pos & (CM_RUN_BLOCK - 1))) return 0;
    /* Near the image's end, the longest block that fits. */
    while (s->run_blocks && (uint32_t)CM_RUN_BLOCK << s->run_blocks > s->size - s->pos) --s->run_blocks;
    return s->size - s->pos < CM_RUN_BLOCK ? 0 : (uint32_t)CM_RUN_BLOCK << s->run_blocks;
}

/* The model learns the answer (bit 1: not all zeros). After a block of
 * zeros it goes on past it, the next block twice as long; after a no, a
 * block half as long is asked for, down to the first's length. */
CM_CALL void cm_run_update(cm_model* s, uint32_t bit, uint32_t block) {
    uint16_t* counter = &s->m->run_p[s->run_blocks];
    *counter = (uint16_t)cm_counter_update(*counter, bit, CM_COUNTER_LIMIT);
    if (bit) {
        if (s->run_blocks) --s->run_blocks;
        else s->run_closed = 1;
        return;
    }
    if (s->run_blocks < CM_RUN_GROWTH) ++s->run_blocks;
    s->pos += block;
    s->match_length = 0;
    if (s->pos < s->size) cm_byte_contexts(s);
}
#endif

/* The probability (12 bits) that the block asked for is not all zeros (0
 * may be: a 1 then still has one value of the coder's range). */
CM_INLINE uint32_t cm_run_p(const cm_model* s) { return cm_counter_p(s->m->run_p[s->run_blocks]); }

/* The binary arithmetic coder: a range [low, high] split by the
 * probability of a 1 (12 bits); the 1 takes the lower part. Once the two
 * agree on their top byte it is shifted out. */
CM_INLINE uint32_t cm_split(uint32_t low, uint32_t high, uint32_t p) {
    return low + (uint32_t)(((uint64_t)(high - low) * p) >> 12);
}

typedef struct {
    const uint8_t* in;
    uint32_t at, in_size; /* a read past in_size takes 0, and the decode fails */
} cm_input;

CM_INLINE uint32_t cm_byte(cm_input* d) {
    if (d->at < d->in_size) return d->in[d->at++];
    d->at = d->in_size + 1;
    return 0;
}

/* Where out is zeros before the decode: the stub decodes over its module,
 * whose first page holds the packed file's headers and the rest is the
 * image's span, which the loader reserves zeroed. */
#define CM_OUT_ZERO_FROM 0x1000

/* Decodes exactly size bytes to out (zeros from CM_OUT_ZERO_FROM on) from
 * the in_size bytes of the stream at in; memory is a zeroed cm_memory. 1
 * when the stream held all it was asked for; 0 when it was read past its
 * end, where the decode stops (out then holds anything). */
#ifdef CM_HAND_WRITTEN
CM_EXTERN int cm_decode(const uint8_t* in, uint32_t in_size, uint8_t* out, uint32_t size, cm_memory* memory);
#else
CM_INLINE int cm_decode(const uint8_t* in, uint32_t in_size, uint8_t* out, uint32_t size, cm_memory* memory) {
    cm_model s;
    cm_input d;
    uint32_t low = 0, high = 0xFFFFFFFFu, x = 0, i;
    d.in = in;
    d.at = 0;
    d.in_size = in_size;
    for (i = 0; i < 4; ++i) x = x << 8 | cm_byte(&d);
    cm_init(&s, memory, out, size);
    if (size) cm_byte_contexts(&s);
    while (s.pos < size && d.at <= d.in_size) {
        uint32_t block = s.bit_count ? 0 : cm_run_block(&s);
        uint32_t mid = cm_split(low, high, block ? cm_run_p(&s) : cm_predict(&s)), bit = x <= mid;
        if (bit) high = mid;
        else low = mid + 1;
        if (block) {
            /* Past the first page out is zeros already: its pages stay untouched. */
            if (!bit)
                for (i = s.pos; i < s.pos + block && i < CM_OUT_ZERO_FROM; ++i) out[i] = 0;
            cm_run_update(&s, bit, block);
        } else {
            if (s.bit_count == 7) out[s.pos] = (uint8_t)(s.c0 << 1 | bit);
            cm_update(&s, bit);
        }
        while (!((low ^ high) & 0xFF000000u)) {
            low <<= 8;
            high = high << 8 | 255;
            x = x << 8 | cm_byte(&d);
        }
    }
    return d.at <= d.in_size;
}
#endif

/* The address transform over code at rva, forward (made absolute) or back:
 * the length decoder follows the instructions, and each CALL's or JMP's
 * 32-bit target (E8, E9) and each 32-bit displacement from the next
 * instruction (RIP-relative operands: ModRM with mod 0 and r/m 5) becomes
 * the address it names (as an offset from the image base), so that the uses
 * of one function or one variable repeat. The walk reads only opcode, ModRM
 * and SIB bytes, which it leaves alone, so both directions see the same
 * instructions. */
CM_INLINE void cm_addresses(uint8_t* code, uint32_t size, uint32_t rva, int forward) {
    cm_model s;
    uint32_t i;
    uint8_t* clear = (uint8_t*)&s;
    for (i = 0; i < (uint32_t)sizeof s; ++i) clear[i] = 0;
    for (i = 0; i < size; ++i) {
        uint32_t end = 0;
        if (s.x_state == CM_X_DISP && s.x_after == 4 && (s.x_modrm & 0xC7) == 5) end = 4 + s.x_left;
        if (s.x_state == CM_X_IMM && s.x_left == 4 && (s.x_opcode & 0xFFE) == 0xE8) end = 4;
        if (end && size - i >= 4) {
            uint32_t next = rva + i + end;
            *(cm_unaligned_u32*)(code + i) += forward ? next : 0 - next;
        }
        cm_x86_step(&s, code[i]);
    }
}

/* The address transform over every code section of an image of size bytes
 * (its own PE headers name them). 0 when the headers or a code section lie
 * outside the image (nothing is then changed past them). */
CM_INLINE int cm_image_addresses(uint8_t* image, uint32_t size, int forward) {
    uint32_t nt, count, section;
    if (CM_CHECKED && size < 0x40) return 0;
    nt = *(cm_unaligned_u32*)(image + PE_NT_AT);
    if (CM_CHECKED && nt > size - PE_NT_OPTIONAL) return 0;
    count = *(cm_unaligned_u16*)(image + nt + PE_NT_SECTION_COUNT);
    section = nt + PE_NT_OPTIONAL + *(cm_unaligned_u16*)(image + nt + PE_NT_OPTIONAL_SIZE);
    if (CM_CHECKED && (section > size || count > (size - section) / PE_SECTION_SIZE)) return 0;
    for (; count; --count, section += PE_SECTION_SIZE) {
        if (*(cm_unaligned_u32*)(image + section + PE_SEC_FLAGS) & PE_SCN_CODE) {
            uint32_t rva = *(cm_unaligned_u32*)(image + section + PE_SEC_RVA);
            uint32_t length = *(cm_unaligned_u32*)(image + section + PE_SEC_VIRTUAL_SIZE);
            if (CM_CHECKED && (rva > size || length > size - rva)) return 0;
            cm_addresses(image + rva, length, rva, forward);
        }
    }
    return 1;
}

#endif
