/* What the decoder's C (cm_decode.h) and the stub's hand-written parts of
 * it (stub_model.S) must agree on, as plain numbers both can read: the
 * format's tables and the places of the model record's fields (cm_decode.h
 * checks each against the record at compile time). No declarations: the
 * assembler includes this too. No state. */
#ifndef TOOLS_PACKER_CM_LAYOUT_H
#define TOOLS_PACKER_CM_LAYOUT_H

/* Hashed models: each has 2^CM_BUCKET_BITS buckets of 16 counters, one
 * bucket per context and nibble (the 15 nodes of the nibble's bit tree).
 * The fuzz targets build with smaller tables (the same code, a format of
 * their own) to try more inputs a second. */
#define CM_HASHED 9
#ifndef CM_BUCKET_BITS
#define CM_BUCKET_BITS 16
#endif
#define CM_INPUTS (CM_HASHED + 2) /* the hashed models, the match model, a bias */
#define CM_MATCH_BITS 18          /* the match model's table of last positions */
#define CM_MATCH_MIN 6            /* bytes hashed to find a match */
#define CM_CODE_RANGES 8          /* code sections the model knows of */
/* Zero runs: at a multiple of CM_RUN_BLOCK bytes, after 8 zero bytes
 * outside code, a bit says whether the next block is zeros too, its length
 * CM_RUN_BLOCK << k (k up to CM_RUN_GROWTH, doubled after a yes and halved
 * after a no). Blocks on 1 KiB boundaries code the image smallest: zero runs
 * in an image mostly end at a section's end. */
#define CM_RUN_BLOCK 1024
#define CM_RUN_GROWTH 10
/* The hash of a context (cm_hash: a * A ^ b * B, then h ^ h >> 15), and
 * the match model's of the last six bytes (c4 * MATCH ^ c8's low half * A). */
#define CM_HASH_A 0x9E3779B1
#define CM_HASH_B 0x85EBCA77
#define CM_MATCH_HASH 0x2F0F3D4B
/* squash at multiples of 128 from -2048 to 2048 (cm_squash). */
#define CM_SQUASH_POINTS \
    1, 2, 3, 6, 10, 16, 27, 45, 73, 120, 194, 310, 488, 747, 1101, 1546, 2047, 2549, 2994, 3348, 3607, 3785, 3901, \
        3975, 4024, 4050, 4068, 4079, 4085, 4089, 4092, 4093, 4094

/* A counter's step after n bits: 2^16 / (n + 1.5), n from 0 to 15
 * (cm_counter_update), a product in place of a division. */
#define CM_COUNTER_RATES \
    43690, 26214, 18724, 14563, 11915, 10082, 8738, 7710, 6898, 6241, 5698, 5242, 4854, 4519, 4228, 3971

/* Per one-byte opcode a nibble, eight opcodes a word (cm_x86_opcode). */
#define CM_X86_OPCODE_MAP                                                                                 \
    0x00418888, 0x00418888, 0x00418888, 0x00418888, 0x07418888, 0x07418888, 0x07418888, 0x07418888,      \
        0x77777777, 0x77777777, 0x00000000, 0x00000000, 0x77778800, 0x000091C4, 0x11111111, 0x11111111,  \
        0x888898C9, 0x88888888, 0x00000000, 0x00000000, 0x00006666, 0x00000041, 0x11111111, 0x55555555,  \
        0xC9880299, 0x00100003, 0x00008888, 0x88888888, 0x11111111, 0x00001044, 0x88007707, 0x88000000

/* cm_memory's arrays (bytes from its start: a 4-byte count, the hashed
 * models' counters, the match model's table, then these). */
#define CM_MEMORY_MATCH_LAST (4 + CM_HASHED * 32 * (1 << CM_BUCKET_BITS))
#define CM_MEMORY_WEIGHTS (CM_MEMORY_MATCH_LAST + 4 * (1 << CM_MATCH_BITS))
#define CM_MEMORY_APM (CM_MEMORY_WEIGHTS + 4 * CM_INPUTS * (4 * 256 + 256))
#define CM_MEMORY_STRETCH (CM_MEMORY_APM + 2 * 256 * 33)
#define CM_MEMORY_MATCH_COUNTERS (CM_MEMORY_STRETCH + 2 * 4096)
#define CM_MEMORY_RUN_P (CM_MEMORY_MATCH_COUNTERS + 2 * 64)

/* cm_model's fields (bytes from its start), and its size. */
#define CM_MODEL_SIZE 352
#define CM_AT_M 0
#define CM_AT_BUF 8
#define CM_AT_POS 16
#define CM_AT_SIZE 20
#define CM_AT_BIT_COUNT 24
#define CM_AT_C0 28
#define CM_AT_C4 32
#define CM_AT_C8 36
#define CM_AT_WEIGHTS 40
#define CM_AT_MIXER_P 56
#define CM_AT_APM_INDEX 64
#define CM_AT_APM_WEIGHT 68
#define CM_AT_MATCH_PTR 72
#define CM_AT_MATCH_LENGTH 76
#define CM_AT_MATCH_SLOT 80
#define CM_AT_MATCH_BIT 84
#define CM_AT_X_STATE 88
#define CM_AT_X_OPCODE 92
#define CM_AT_X_LEFT 96
#define CM_AT_X_AFTER 100
#define CM_AT_X_PREFIX 104
#define CM_AT_X_HISTORY 108
#define CM_AT_X_MODRM 112
#define CM_AT_CODE_RANGES 116
#define CM_AT_IN_CODE 120
#define CM_AT_CODE_FOUND 124
#define CM_AT_RUN_BLOCKS 128
#define CM_AT_RUN_CLOSED 132
#define CM_AT_INPUTS 136
#define CM_AT_HASHES 180
#define CM_AT_SLOTS 216
#define CM_AT_CODE_START 288
#define CM_AT_CODE_END 320

#endif
