/* The stub's hand-written parts of the decoder (AT&T syntax, the System V
 * convention the stub gives the model's functions): smaller than the
 * compiler's code of the same C. Each function does exactly what its C in
 * cm_decode.h does, which stays the reference: the host decoder is that C,
 * and the tests decode the same streams with both (stub_decode.c). Built
 * into the stub (PE) and, for those tests, for the host (ELF). Whichever
 * thread calls it; no state of its own. */
#include "tools/packer/cm_layout.h"
#include "tools/packer/stub_record.h"

#ifdef __ELF__
#define TABLES .section .rodata
#define FUNCTION(name) .globl name; .type name, @function; name:
    .section .note.GNU-stack, "", @progbits
#else
#define TABLES .section ".text$tables", "dr"
#define FUNCTION(name) .globl name; name:
#endif

#define STATE CM_AT_X_STATE(%rdi)
#define OPCODE CM_AT_X_OPCODE(%rdi)
#define LEFT CM_AT_X_LEFT(%rdi)
#define AFTER CM_AT_X_AFTER(%rdi)
#define PREFIX CM_AT_X_PREFIX(%rdi)
#define HISTORY CM_AT_X_HISTORY(%rdi)
#define MODRM CM_AT_X_MODRM(%rdi)

    .text
/* cm_x86_step(s: rdi, b: esi): the length decoder takes byte b. al is b
 * throughout, esi the old state; in the opcode states bl is the kind (the
 * opcode map's nibble), edx the immediate's bytes; ecx the new state. */
FUNCTION(cm_x86_step)
    push %rbx
    mov %esi, %eax
    mov STATE, %esi
    mov LEFT, %edx
    mov $8, %bl
    cmp $2, %esi
    ja .Lnot_opcode
    test %esi, %esi
    jnz .Lopcode2
    /* A one-byte opcode: its nibble of the map (two to a byte). */
    lea .Lopcode_map(%rip), %rbx
    push %rax
    shr %al
    xlat
    pop %rcx
    jnc .Leven
    shr $4, %al
.Leven:
    and $15, %eax
    xchg %eax, %ebx
    mov %ecx, %eax
    cmp $7, %bl
    jne .Lnot_prefix
    /* A prefix: 66 is 1, a REX 2 with W and 8 without, the rest 4. */
    mov $1, %dl
    cmp $0x66, %al
    je .Lprefix
    mov $4, %dl
    and $0xF0, %cl
    cmp $0x40, %cl
    jne .Lprefix
    mov $8, %dl
    test $8, %al
    jz .Lprefix
    mov $2, %dl
.Lprefix:
    or %dl, PREFIX
    pop %rbx
    ret
.Lnot_prefix:
    mov %ebx, %edx
    and $7, %edx
    cmp $4, %dl
    jb .Lopcode_done
    /* 6: 8 bytes; 5: 8 with REX.W; else 2 with 66, or 4. */
    mov PREFIX, %ecx
    cmp $6, %dl
    je .Lwide
    cmp $5, %dl
    jne .Lsized
    test $2, %cl
    jnz .Lwide
.Lsized:
    mov $4, %dl
    test $1, %cl
    jz .Lopcode_done
    mov $2, %dl
    jmp .Lopcode_done
.Lwide:
    mov $8, %dl
    jmp .Lopcode_done
.Lopcode2:
    cmp $1, %esi
    jne .Lopcode_done
    /* Two-byte opcodes: an immediate byte after 70-73, C2, C6, BA; the long jumps (80-8F) four, no ModRM. */
    xor %edx, %edx
    mov %eax, %ecx
    and $0xFC, %cl
    cmp $0x70, %cl
    je .Lone
    cmp $0xC2, %al
    je .Lone
    cmp $0xC6, %al
    je .Lone
    cmp $0xBA, %al
    jne .Llong_jump
.Lone:
    inc %edx
.Llong_jump:
    mov %eax, %ecx
    and $0xF0, %cl
    cmp $0x80, %cl
    jne .Lopcode_done
    mov $0, %bl
    mov $4, %dl
.Lopcode_done:
    /* The next state: 0F escapes to the two-byte map, 0F 38 and 0F 3A to the three-byte ones. */
    mov %esi, %ecx
    cmp $0x0F, %al
    jne .Lnot_0f
    test %esi, %esi
    jnz .Lnot_0f
    mov $1, %cl
    mov $0, %bl
    jmp .Lopcode_set
.Lnot_0f:
    cmp $1, %esi
    jne .Lplain
    cmp $0x38, %al
    je .Lthree
    cmp $0x3A, %al
    jne .Lplain
.Lthree:
    mov $2, %cl
    mov $0, %bl
    xor %edx, %edx
    cmp $0x3A, %al
    sete %dl
    jmp .Lopcode_set
.Lplain:
    push $6
    pop %rcx
    test $8, %bl
    jz .Lopcode_set
    mov $3, %cl
.Lopcode_set:
    shl $8, %esi
    or %eax, %esi
    mov %esi, OPCODE
    mov %edx, LEFT
    test %bl, %bl
    jnz .Ltail
    cmp $6, %cl
    je .Ltail
    jmp .Lstore
.Lnot_opcode:
    push $5
    pop %rcx
    cmp $3, %esi
    jne .Lsib
    /* ModRM: F6 and F7 with reg 0 take an immediate; then the displacement's bytes and a SIB byte. */
    mov %eax, MODRM
    mov OPCODE, %edx
    or $1, %dl
    cmp $0xF7, %edx
    jne .Lafter
    test $0x38, %al
    jnz .Lafter
    push $4
    pop %rdx
    testb $1, OPCODE
    jnz .Lset_left
    mov $1, %dl
.Lset_left:
    mov %edx, LEFT
.Lafter:
    mov %eax, %edx
    shr $6, %edx
    and $7, %al
    xor %ebx, %ebx
    cmp $1, %dl
    jne .Lmod_not1
    inc %ebx
    jmp .Lmod_set
.Lmod_not1:
    cmp $2, %dl
    je .Lmod_four
    test %dl, %dl
    jnz .Lmod_set
    cmp $5, %al
    jne .Lmod_set
.Lmod_four:
    mov $4, %bl
.Lmod_set:
    mov %ebx, AFTER
    cmp $3, %dl
    je .Ltail
    cmp $4, %al
    jne .Ltail
    mov $4, %cl
    jmp .Ltail
.Lsib:
    cmp $4, %esi
    jne .Ldisp
    /* A SIB byte with base 5 under mod 0: a 4-byte displacement. */
    and $7, %al
    cmp $5, %al
    jne .Ltail
    cmpl $0x3F, MODRM
    ja .Ltail
    movl $4, AFTER
    jmp .Ltail
.Ldisp:
    cmp $5, %esi
    jne .Limmediate
    decl AFTER
    jmp .Ltail
.Limmediate:
    mov %esi, %ecx
    decl LEFT
.Ltail:
    /* The displacement done goes on to the immediate, the immediate done to the next opcode. */
    cmp $5, %cl
    jne .Lnot_disp
    cmpl $0, AFTER
    jne .Lnot_disp
    mov $6, %cl
.Lnot_disp:
    cmp $6, %cl
    jne .Lstore
    cmpl $0, LEFT
    jne .Lstore
    xor %ecx, %ecx
    mov HISTORY, %eax
    shl $12, %eax
    or OPCODE, %eax
    mov %eax, HISTORY
    mov %ecx, PREFIX
.Lstore:
    mov %ecx, STATE
    pop %rbx
    ret

/* cm_squash(x: edi): clamped to +-2047, then between the two points of
 * the table around it: at[k] * 128 + (at[k + 1] - at[k]) * w, as the C's
 * at[k] * (128 - w) + at[k + 1] * w. Uses eax, ecx, edx, rdi only. */
FUNCTION(cm_squash)
    mov $2047, %eax
    cmp %eax, %edi
    cmovg %eax, %edi
    neg %eax
    cmp %eax, %edi
    cmovl %eax, %edi
    mov %edi, %ecx
    and $127, %ecx
    sar $7, %edi
    movslq %edi, %rdi
    lea .Lsquash+32(%rip), %rdx
    movzwl (%rdx,%rdi,2), %eax
    movzwl 2(%rdx,%rdi,2), %edx
    sub %eax, %edx
    imul %ecx, %edx
    shl $7, %eax
    lea 64(%rax,%rdx), %eax
    shr $7, %eax
    ret

/* cm_init(s: rdi, m: rsi, buf: rdx, size: ecx): the record cleared and
 * set, the stretch table (squash inverted), the mixers' weights and the
 * map's start. r8 and r9 are the loops' counters (cm_squash keeps them). */
FUNCTION(cm_init)
    push %rdi
    mov %rdx, %r8
    mov %ecx, %r9d
    xor %eax, %eax
    mov $CM_MODEL_SIZE, %ecx
    rep stosb
    pop %rdi
    mov %rsi, CM_AT_M(%rdi)
    mov %r8, CM_AT_BUF(%rdi)
    mov %r9d, CM_AT_SIZE(%rdi)
    incl CM_AT_C0(%rdi)
    /* stretch[j] for each j: the least i whose squash is at least j (2047 past squash(2047)). */
    lea CM_MEMORY_STRETCH(%rsi), %r10
    mov $-2047, %r9d
    xor %r8d, %r8d
.Lstretch:
    mov %r9d, %edi
    call cm_squash
    cmp $2047, %r9d
    jne .Lstretch_fill
    mov $4095, %eax
.Lstretch_fill:
    cmp %eax, %r8d
    jg .Lstretch_next
    mov %r9w, (%r10,%r8,2)
    inc %r8d
    jmp .Lstretch_fill
.Lstretch_next:
    inc %r9d
    cmp $2048, %r9d
    jne .Lstretch
    /* The weights at one eighth each. */
    lea CM_MEMORY_WEIGHTS(%rsi), %rdi
    mov $0x2000, %eax
    mov $CM_INPUTS * (4 * 256 + 256), %ecx
    rep stosl
    /* The map: step i of every row at squash((i - 16) * 128) in 16 bits. */
    xor %r9d, %r9d
.Lapm:
    lea -16(%r9), %edi
    shl $7, %edi
    call cm_squash
    shl $4, %eax
    lea CM_MEMORY_APM(%rsi,%r9,2), %r8
    mov $256, %ecx
.Lapm_row:
    mov %ax, (%r8)
    add $66, %r8
    loop .Lapm_row
    inc %r9d
    cmp $33, %r9d
    jne .Lapm
    ret

/* cm_counter_update(c: edi, bit: esi, limit: edx): uses eax, ecx, edi
 * and r8 only. */
FUNCTION(cm_counter_update)
    mov %edi, %eax
    shr $4, %eax
    xor $0x800, %eax
    and $15, %edi
    mov %eax, %ecx
    neg %ecx
    test %esi, %esi
    jz .Ltoward
    add $4095, %ecx
.Ltoward:
    lea .Lrate(%rip), %r8
    movzwl (%r8,%rdi,2), %r8d
    imul %r8d, %ecx
    add $32768, %ecx
    sar $16, %ecx
    add %ecx, %eax
    cmp %edx, %edi
    jae .Lcounted
    inc %edi
.Lcounted:
    xor $0x800, %eax
    shl $4, %eax
    or %edi, %eax
    ret

/* cm_update(s: rdi, bit: esi): rbx is s, ebp the bit, r12 the memory, r11
 * the node throughout. */
FUNCTION(cm_update)
    push %rbx
    push %rbp
    push %r12
    mov %rdi, %rbx
    mov %esi, %ebp
    mov CM_AT_M(%rbx), %r12
    incl (%r12)
    /* The node: c0 in the nibble's first four bits; then the bits past the nibble under a 1. */
    mov CM_AT_C0(%rbx), %r11d
    mov CM_AT_BIT_COUNT(%rbx), %ecx
    sub $4, %ecx
    jb .Lnode
    push $1
    pop %rax
    shl %cl, %eax
    lea -1(%rax), %edx
    and %edx, %r11d
    or %eax, %r11d
.Lnode:
    /* Each mixer's weights move by their input times 3/4 of its error (toward zero). */
    xor %ecx, %ecx
.Lmixer:
    mov %ebp, %eax
    shl $12, %eax
    sub CM_AT_MIXER_P(%rbx,%rcx,4), %eax
    lea (%rax,%rax,2), %eax
    cltd
    and $3, %edx
    add %edx, %eax
    sar $2, %eax
    mov CM_AT_WEIGHTS(%rbx,%rcx,8), %rdi
    xor %r8d, %r8d
.Lweight:
    mov CM_AT_INPUTS(%rbx,%r8,4), %edx
    imul %eax, %edx
    sar $10, %edx
    add %edx, (%rdi,%r8,4)
    inc %r8d
    cmp $CM_INPUTS, %r8d
    jne .Lweight
    inc %ecx
    cmp $2, %ecx
    jne .Lmixer
    /* The hashed models' counters at the node, then the match model's. */
    xor %r9d, %r9d
.Lcounter:
    mov CM_AT_SLOTS(%rbx,%r9,8), %r10
    lea (%r10,%r11,2), %r10
    push $6
    pop %rdx
    call .Lcounter_at
    inc %r9d
    cmp $CM_HASHED, %r9d
    jne .Lcounter
    cmpl $0, CM_AT_MATCH_LENGTH(%rbx)
    je .Lmap
    mov CM_AT_MATCH_SLOT(%rbx), %eax
    lea CM_MEMORY_MATCH_COUNTERS(%r12,%rax,2), %r10
    push $15
    pop %rdx
    call .Lcounter_at
.Lmap:
    /* The map's two steps toward the bit, each by its share (128 - w, w) >> 13. */
    mov CM_AT_APM_INDEX(%rbx), %eax
    lea CM_MEMORY_APM(%r12,%rax,2), %rdi
    mov CM_AT_APM_WEIGHT(%rbx), %ecx
    mov %ebp, %esi
    neg %esi
    movzwl %si, %esi
    mov $128, %edx
    sub %ecx, %edx
    call .Lmap_step
    mov %ecx, %edx
    add $2, %rdi
    call .Lmap_step
    /* The bit joins the byte; a whole byte moves the contexts on. */
    mov CM_AT_C0(%rbx), %eax
    add %eax, %eax
    or %ebp, %eax
    mov %eax, CM_AT_C0(%rbx)
    incl CM_AT_BIT_COUNT(%rbx)
    cmpl $8, CM_AT_BIT_COUNT(%rbx)
    jne .Lupdated
    movzbl %al, %esi
    test %esi, %esi
    jz .Lzero
    andq $0, CM_AT_RUN_BLOCKS(%rbx)
.Lzero:
    mov CM_AT_C4(%rbx), %eax
    shld $8, %eax, CM_AT_C8(%rbx)
    shl $8, %eax
    or %esi, %eax
    mov %eax, CM_AT_C4(%rbx)
    movl $1, CM_AT_C0(%rbx)
    andl $0, CM_AT_BIT_COUNT(%rbx)
    cmpl $0, CM_AT_IN_CODE(%rbx)
    je .Lstepped
    mov %rbx, %rdi
    call cm_x86_step
.Lstepped:
    incl CM_AT_POS(%rbx)
    mov CM_AT_POS(%rbx), %eax
    cmp CM_AT_SIZE(%rbx), %eax
    jae .Lupdated
    mov %rbx, %rdi
    pop %r12
    pop %rbp
    pop %rbx
    jmp cm_byte_contexts
.Lupdated:
    pop %r12
    pop %rbp
    pop %rbx
    ret
/* The counter at r10 learns the bit (ebp) with limit edx. */
.Lcounter_at:
    movzwl (%r10), %edi
    mov %ebp, %esi
    call cm_counter_update
    mov %ax, (%r10)
    ret
/* The map's entry at rdi moves toward esi (the bit as 0 or 65535) by edx >> 13. */
.Lmap_step:
    movzwl (%rdi), %eax
    mov %esi, %r8d
    sub %eax, %r8d
    imul %edx, %r8d
    sar $13, %r8d
    add %r8w, (%rdi)
    ret

/* cm_decode(in: rdi, in_size: esi, out: rdx, size: ecx, memory: r8): the
 * model on the stack (rsp), the coder's low in ebx, high in ebp, x in
 * r14d; the input's next byte at r12 and its end at r13 (past the end,
 * r12 is the end plus one, as the C's at is in_size + 1); r15d the block
 * of zeros asked for. (The model is set up before the coder's first bytes
 * are read, which the C does the other way round: neither reads the
 * other's.) */
FUNCTION(cm_decode)
    push %rbx
    push %rbp
    push %r12
    push %r13
    push %r14
    push %r15
    sub $CM_MODEL_SIZE + 8, %rsp
    mov %rdi, %r12
    mov %esi, %r13d
    add %rdi, %r13
    xor %ebx, %ebx
    or $-1, %ebp
    mov %r8, %rsi
    mov %rsp, %rdi
    call cm_init
    push $4
    pop %rcx
.Lfirst:
    call .Lshift_in
    loop .Lfirst
    cmpl $0, CM_AT_SIZE(%rsp)
    je .Lloop
    mov %rsp, %rdi
    call cm_byte_contexts
.Lloop:
    mov CM_AT_POS(%rsp), %eax
    cmp CM_AT_SIZE(%rsp), %eax
    jae .Lend
    cmp %r13, %r12
    ja .Lend
    /* A block of zeros asked for at a byte's start (its probability the run counter's), or the next bit. */
    xor %r15d, %r15d
    cmpl $0, CM_AT_BIT_COUNT(%rsp)
    jne .Lmodel
    mov %rsp, %rdi
    call cm_run_block
    mov %eax, %r15d
    test %eax, %eax
    jz .Lmodel
    mov CM_AT_M(%rsp), %rax
    mov CM_AT_RUN_BLOCKS(%rsp), %ecx
    movzwl CM_MEMORY_RUN_P(%rax,%rcx,2), %eax
    shr $4, %eax
    xor $0x800, %eax
    jmp .Lsplit
.Lmodel:
    mov %rsp, %rdi
    call cm_predict
.Lsplit:
    /* The range split by the probability of a 1, which takes the lower part. */
    mov %ebp, %ecx
    sub %ebx, %ecx
    imul %rcx, %rax
    shr $12, %rax
    add %ebx, %eax
    xor %esi, %esi
    cmp %eax, %r14d
    ja .Lzero_bit
    inc %esi
    mov %eax, %ebp
    jmp .Lcoded
.Lzero_bit:
    lea 1(%rax), %ebx
.Lcoded:
    mov %rsp, %rdi
    test %r15d, %r15d
    jz .Lbit
    /* A block of zeros: written only in the first page (past it out is zeros already). */
    test %esi, %esi
    jnz .Lrun
    mov CM_AT_POS(%rsp), %eax
    mov CM_AT_BUF(%rsp), %rdx
    lea (%rax,%r15), %ecx
.Lclear:
    cmp %ecx, %eax
    jae .Lrun
    cmp $0x1000, %eax
    jae .Lrun
    movb $0, (%rdx,%rax)
    inc %eax
    jmp .Lclear
.Lrun:
    mov %r15d, %edx
    call cm_run_update
    jmp .Lnormalize
.Lbit:
    cmpl $7, CM_AT_BIT_COUNT(%rsp)
    jne .Llearn
    mov CM_AT_C0(%rsp), %eax
    add %eax, %eax
    or %esi, %eax
    mov CM_AT_POS(%rsp), %ecx
    mov CM_AT_BUF(%rsp), %rdx
    mov %al, (%rdx,%rcx)
.Llearn:
    call cm_update
.Lnormalize:
    /* Once low and high agree on their top byte it goes, and a byte of the stream comes in. */
    mov %ebx, %eax
    xor %ebp, %eax
    cmp $0xFFFFFF, %eax
    ja .Lloop
    shl $8, %ebx
    shl $8, %ebp
    or $255, %ebp
    call .Lshift_in
    jmp .Lnormalize
.Lend:
    xor %eax, %eax
    cmp %r13, %r12
    setbe %al
    add $CM_MODEL_SIZE + 8, %rsp
    pop %r15
    pop %r14
    pop %r13
    pop %r12
    pop %rbp
    pop %rbx
    ret
/* x takes the stream's next byte (0 past its end, which r12 then marks). */
.Lshift_in:
    shl $8, %r14d
    cmp %r13, %r12
    jae .Lpast
    movzbl (%r12), %eax
    inc %r12
    or %eax, %r14d
    ret
.Lpast:
    lea 1(%r13), %r12
    ret

/* cm_predict(s: rdi): rsi is s + 128 (every field a byte's displacement
 * away), r8 the memory, r9d c0, r11d the node (then the mixer's number),
 * r10 the stretch table (then the mixed sum). */
FUNCTION(cm_predict)
    push %rbx
    lea 128(%rdi), %rsi
    mov CM_AT_M - 128(%rsi), %r8
    mov CM_AT_C0 - 128(%rsi), %r9d
    testb $3, CM_AT_BIT_COUNT - 128(%rsi)
    jnz .Lslots_set
    /* At a nibble's start each hashed model's bucket: cm_hash(its hash, c0). */
    xor %ecx, %ecx
    lea 4(%r8), %r10
.Lslot:
    imul $CM_HASH_A, CM_AT_HASHES - 128(%rsi,%rcx,4), %eax
    imul $CM_HASH_B, %r9d, %edx
    xor %edx, %eax
    mov %eax, %edx
    shr $15, %edx
    xor %edx, %eax
    shr $32 - CM_BUCKET_BITS, %eax
    shl $5, %rax
    add %r10, %rax
    mov %rax, CM_AT_SLOTS - 128(%rsi,%rcx,8)
    add $32 << CM_BUCKET_BITS, %r10
    inc %ecx
    cmp $CM_HASHED, %ecx
    jne .Lslot
.Lslots_set:
    /* The node (as cm_update has it), and each counter's stretched probability there. */
    mov %r9d, %r11d
    mov CM_AT_BIT_COUNT - 128(%rsi), %ecx
    sub $4, %ecx
    jb .Lat_node
    push $1
    pop %rax
    shl %cl, %eax
    lea -1(%rax), %edx
    and %edx, %r11d
    or %eax, %r11d
.Lat_node:
    lea CM_MEMORY_STRETCH(%r8), %r10
    xor %ecx, %ecx
.Linput:
    mov CM_AT_SLOTS - 128(%rsi,%rcx,8), %rax
    movzwl (%rax,%r11,2), %eax
    shr $4, %eax
    xor $0x800, %eax
    movswl (%r10,%rax,2), %eax
    mov %eax, CM_AT_INPUTS - 128(%rsi,%rcx,4)
    inc %ecx
    cmp $CM_HASHED, %ecx
    jne .Linput
    /* The match model: its expected bit, if the match still holds, by its length (up to 15). */
    xor %edx, %edx
    mov CM_AT_MATCH_LENGTH - 128(%rsi), %eax
    test %eax, %eax
    jz .Lmatched
    mov CM_AT_MATCH_PTR - 128(%rsi), %ecx
    mov CM_AT_BUF - 128(%rsi), %rdi
    movzbl (%rdi,%rcx), %edi
    add $256, %edi
    mov $7, %cl
    sub CM_AT_BIT_COUNT - 128(%rsi), %cl
    shr %cl, %edi
    mov %edi, %ecx
    shr %ecx
    cmp %r9d, %ecx
    jne .Lmismatch
    push $15
    pop %rcx
    cmp %ecx, %eax
    cmova %ecx, %eax
    and $1, %edi
    mov %edi, CM_AT_MATCH_BIT - 128(%rsi)
    lea (%rdi,%rax,2), %eax
    mov %eax, CM_AT_MATCH_SLOT - 128(%rsi)
    movzwl CM_MEMORY_MATCH_COUNTERS(%r8,%rax,2), %eax
    shr $4, %eax
    xor $0x800, %eax
    movswl (%r10,%rax,2), %edx
    test %edi, %edi
    jnz .Lmatched
    neg %edx
    jmp .Lmatched
.Lmismatch:
    andl $0, CM_AT_MATCH_LENGTH - 128(%rsi)
.Lmatched:
    mov %edx, CM_AT_INPUTS + 4 * CM_HASHED - 128(%rsi)
    movl $256, CM_AT_INPUTS + 4 * CM_HASHED + 4 - 128(%rsi)
    /* The two mixers' weight sets: by c0 with the data kind; by the bit's place with the field or the last byte. */
    mov CM_AT_IN_CODE - 128(%rsi), %ecx
    xor %eax, %eax
    cmpl $0, CM_AT_MATCH_LENGTH - 128(%rsi)
    setne %al
    lea (%rax,%rcx,2), %eax
    shl $8, %eax
    or %r9d, %eax
    imul $4 * CM_INPUTS, %eax, %eax
    lea CM_MEMORY_WEIGHTS(%r8,%rax), %rax
    mov %rax, CM_AT_WEIGHTS - 128(%rsi)
    mov CM_AT_BIT_COUNT - 128(%rsi), %edx
    test %ecx, %ecx
    jz .Lin_data
    mov CM_AT_X_STATE - 128(%rsi), %eax
    lea 4 * 256(%rdx,%rax,8), %eax
    jmp .Lweights_set
.Lin_data:
    movzbl CM_AT_C4 - 128(%rsi), %eax
    shr $5, %eax
    lea 4 * 256 + 64(%rdx,%rax,8), %eax
.Lweights_set:
    imul $4 * CM_INPUTS, %eax, %eax
    lea CM_MEMORY_WEIGHTS(%r8,%rax), %rax
    mov %rax, CM_AT_WEIGHTS + 8 - 128(%rsi)
    /* Each mixer's dot product (64 bits), squashed at >> 16; their mean at >> 17 each. */
    xor %r10d, %r10d
    xor %r11d, %r11d
.Lmix:
    mov CM_AT_WEIGHTS - 128(%rsi,%r11,8), %rdi
    xor %edx, %edx
    xor %ecx, %ecx
.Ldot:
    movslq CM_AT_INPUTS - 128(%rsi,%rcx,4), %rax
    movslq (%rdi,%rcx,4), %rbx
    imul %rbx, %rax
    add %rax, %rdx
    inc %ecx
    cmp $CM_INPUTS, %ecx
    jne .Ldot
    mov %rdx, %rax
    sar $17, %rax
    add %eax, %r10d
    sar $16, %rdx
    mov %edx, %edi
    call cm_squash
    mov %eax, CM_AT_MIXER_P - 128(%rsi,%r11,4)
    inc %r11d
    cmp $2, %r11d
    jne .Lmix
    /* The map by c0, between two of its 33 steps around the mean; the answer the mean of both. */
    mov %r10d, %eax
    mov $2047, %ecx
    cmp %ecx, %eax
    cmovg %ecx, %eax
    neg %ecx
    cmp %ecx, %eax
    cmovl %ecx, %eax
    add $2048, %eax
    mov %eax, %ecx
    and $127, %ecx
    mov %ecx, CM_AT_APM_WEIGHT - 128(%rsi)
    shr $7, %eax
    imul $33, %r9d, %edx
    add %edx, %eax
    mov %eax, CM_AT_APM_INDEX - 128(%rsi)
    lea CM_MEMORY_APM(%r8,%rax,2), %rdi
    movzwl (%rdi), %eax
    movzwl 2(%rdi), %edx
    sub %eax, %edx
    imul %ecx, %edx
    shl $7, %eax
    add %edx, %eax
    shr $11, %eax
    mov %eax, %r9d
    mov %r10d, %edi
    call cm_squash
    lea 1(%rax,%r9), %eax
    shr %eax
    pop %rbx
    ret

/* cm_run_block(s: rdi): the block of zeros asked for at pos, or 0; the
 * longest that fits near the image's end. */
FUNCTION(cm_run_block)
    xor %eax, %eax
    mov CM_AT_RUN_CLOSED(%rdi), %ecx
    or CM_AT_IN_CODE(%rdi), %ecx
    or CM_AT_C4(%rdi), %ecx
    or CM_AT_C8(%rdi), %ecx
    jnz .Lno_block
    testw $CM_RUN_BLOCK - 1, CM_AT_POS(%rdi)
    jnz .Lno_block
    mov CM_AT_SIZE(%rdi), %edx
    sub CM_AT_POS(%rdi), %edx
    mov CM_AT_RUN_BLOCKS(%rdi), %ecx
.Lfit:
    jecxz .Lfits
    mov $CM_RUN_BLOCK, %eax
    shl %cl, %eax
    cmp %edx, %eax
    jbe .Lfits
    dec %ecx
    jmp .Lfit
.Lfits:
    mov %ecx, CM_AT_RUN_BLOCKS(%rdi)
    xor %eax, %eax
    cmp $CM_RUN_BLOCK, %edx
    jb .Lno_block
    mov $CM_RUN_BLOCK, %eax
    shl %cl, %eax
.Lno_block:
    ret

/* cm_run_update(s: rdi, bit: esi, block: edx): rbx is s. */
FUNCTION(cm_run_update)
    push %rbx
    mov %rdi, %rbx
    push %rdx
    mov CM_AT_M(%rbx), %rax
    mov CM_AT_RUN_BLOCKS(%rbx), %ecx
    lea CM_MEMORY_RUN_P(%rax,%rcx,2), %r10
    push $6
    pop %rdx
    movzwl (%r10), %edi
    call cm_counter_update
    mov %ax, (%r10)
    pop %rdx
    mov CM_AT_RUN_BLOCKS(%rbx), %ecx
    test %esi, %esi
    jz .Lzeros
    /* Not all zeros: a block half as long next, or none until a nonzero byte. */
    jecxz .Lclosed
    dec %ecx
    jmp .Lrun_blocks
.Lclosed:
    movl $1, CM_AT_RUN_CLOSED(%rbx)
    jmp .Lrun_done
.Lzeros:
    /* Zeros: past them, the next block twice as long. */
    cmp $CM_RUN_GROWTH, %ecx
    jae .Lgrown
    inc %ecx
.Lgrown:
    mov %ecx, CM_AT_RUN_BLOCKS(%rbx)
    add %edx, CM_AT_POS(%rbx)
    andl $0, CM_AT_MATCH_LENGTH(%rbx)
    mov CM_AT_POS(%rbx), %eax
    cmp CM_AT_SIZE(%rbx), %eax
    jae .Lrun_done
    mov %rbx, %rdi
    pop %rbx
    jmp cm_byte_contexts
.Lrun_blocks:
    mov %ecx, CM_AT_RUN_BLOCKS(%rbx)
.Lrun_done:
    pop %rbx
    ret

/* cm_byte_contexts(s: rdi): rbx is s, ebp pos, edx c4 while the contexts
 * are made, the nine contexts on the stack (rsp), r12d the match model's
 * hash. */
FUNCTION(cm_byte_contexts)
    push %rbx
    push %rbp
    push %r12
    mov %rdi, %rbx
    sub $48, %rsp
    mov CM_AT_POS(%rbx), %ebp
    /* The code sections, once the headers are all there; whether pos is in one. */
    cmp $0x1000, %ebp
    jb .Lranges
    cmpl $0, CM_AT_CODE_FOUND(%rbx)
    jne .Lranges
    incl CM_AT_CODE_FOUND(%rbx)
    call cm_find_code
.Lranges:
    xor %eax, %eax
    mov CM_AT_CODE_RANGES(%rbx), %ecx
    jecxz .Lranged
.Lrange:
    cmp CM_AT_CODE_START - 4(%rbx,%rcx,4), %ebp
    jb .Lnot_in
    cmp CM_AT_CODE_END - 4(%rbx,%rcx,4), %ebp
    jae .Lnot_in
    mov $1, %al
.Lnot_in:
    loop .Lrange
.Lranged:
    mov %eax, CM_AT_IN_CODE(%rbx)
    test %eax, %eax
    jnz .Lorders
    andl $0, CM_AT_X_STATE(%rbx)
    andl $0, CM_AT_X_PREFIX(%rbx)
.Lorders:
    /* Orders 0 to 4 (order 0 no context), and 6 (with c8, below). */
    mov CM_AT_C4(%rbx), %edx
    andl $0, (%rsp)
    movzbl %dl, %ecx
    mov %ecx, 4(%rsp)
    movzwl %dx, %ecx
    mov %ecx, 8(%rsp)
    mov %edx, %ecx
    and $0xFFFFFF, %ecx
    mov %ecx, 12(%rsp)
    mov %edx, 16(%rsp)
    mov %edx, 20(%rsp)
    test %eax, %eax
    jz .Lsound
    /* In code: the instruction's field, opcode, prefixes, ModRM or the last byte, the last opcodes. */
    mov CM_AT_X_STATE(%rbx), %esi
    xor %r8d, %r8d
    cmp $5, %esi
    jne .Lnot_disp_field
    mov CM_AT_X_AFTER(%rbx), %r8d
.Lnot_disp_field:
    cmp $6, %esi
    jne .Lnot_imm_field
    mov CM_AT_X_LEFT(%rbx), %r8d
.Lnot_imm_field:
    mov %esi, %r9d
    shl $12, %r9d
    or CM_AT_X_OPCODE(%rbx), %r9d
    mov %r9d, %eax
    shl $4, %eax
    or %r8d, %eax
    shl $4, %eax
    or CM_AT_X_PREFIX(%rbx), %eax
    mov %eax, 24(%rsp)
    movzbl %dl, %ecx
    cmp $4, %esi
    jb .Lwith_c1
    mov CM_AT_X_MODRM(%rbx), %ecx
.Lwith_c1:
    mov %r9d, %eax
    shl $8, %eax
    or %ecx, %eax
    shl $8, %eax
    or %r8d, %eax
    mov %eax, 28(%rsp)
    mov CM_AT_X_HISTORY(%rbx), %eax
    and $0xFFFFFF, %eax
    test %esi, %esi
    jz .Lhistory
    mov %esi, %eax
    shl $24, %eax
    movzwl %dx, %ecx
    or %ecx, %eax
.Lhistory:
    mov %eax, 32(%rsp)
    jmp .Lhashes
.Lsound:
    /* Elsewhere: the wave's shape in three resolutions (one in place of order 4), and the delta predicted. */
    mov $0x5432, %esi
    call .Lshape
    mov %eax, 16(%rsp)
    mov $0x7653, %esi
    call .Lshape
    mov %eax, 28(%rsp)
    mov $0x4444, %esi
    call .Lshape
    mov %eax, 32(%rsp)
    movzbl %dl, %eax
    movzbl %dh, %ecx
    mov %edx, %esi
    shr $16, %esi
    movzbl %sil, %esi
    lea 2(%rax,%rax), %r8d
    sub %ecx, %r8d
    and $0xFC, %r8d
    shl $8, %r8d
    lea 8(%rax), %r9d
    sub %ecx, %r9d
    and $0xF0, %r9d
    or %r9d, %r8d
    lea 16(%rcx), %r9d
    sub %esi, %r9d
    and $0xE0, %r9d
    shl $16, %r9d
    or %r9d, %r8d
    mov %r8d, 24(%rsp)
.Lhashes:
    /* Each context hashed with its number; order 6's hash again with c8's low half. */
    xor %ecx, %ecx
.Lhash:
    mov %ecx, %eax
    mov (%rsp,%rcx,4), %esi
    call .Lhash_pair
    mov %eax, CM_AT_HASHES(%rbx,%rcx,4)
    inc %ecx
    cmp $CM_HASHED, %ecx
    jne .Lhash
    mov CM_AT_HASHES + 20(%rbx), %eax
    movzwl CM_AT_C8(%rbx), %esi
    call .Lhash_pair
    mov %eax, CM_AT_HASHES + 20(%rbx)
    /* The match model: the longest recent string ending here, continued. */
    cmp $CM_MATCH_MIN, %ebp
    jb .Lcontexts_done
    imul $CM_MATCH_HASH, CM_AT_C4(%rbx), %r12d
    movzwl CM_AT_C8(%rbx), %eax
    imul $CM_HASH_A, %eax, %eax
    xor %eax, %r12d
    shr $32 - CM_MATCH_BITS, %r12d
    mov CM_AT_BUF(%rbx), %rdi
    mov CM_AT_M(%rbx), %rsi
    mov CM_AT_MATCH_LENGTH(%rbx), %eax
    mov CM_AT_MATCH_PTR(%rbx), %ecx
    test %eax, %eax
    jz .Lnew_match
    movzbl (%rdi,%rcx), %edx
    cmp CM_AT_C4(%rbx), %dl
    jne .Lnew_match
    cmp $65535, %eax
    jae .Lnew_match
    inc %eax
    inc %ecx
    jmp .Lmatch_set
.Lnew_match:
    xor %eax, %eax
    mov CM_MEMORY_MATCH_LAST(%rsi,%r12,4), %ecx
    jecxz .Lmatch_set
.Lextend:
    cmp $32, %eax
    jae .Lmatch_set
    cmp %ecx, %eax
    jae .Lmatch_set
    mov %ecx, %edx
    sub %eax, %edx
    movzbl -1(%rdi,%rdx), %edx
    mov %ebp, %r8d
    sub %eax, %r8d
    cmp -1(%rdi,%r8), %dl
    jne .Lmatch_set
    inc %eax
    jmp .Lextend
.Lmatch_set:
    mov %eax, CM_AT_MATCH_LENGTH(%rbx)
    mov %ecx, CM_AT_MATCH_PTR(%rbx)
    mov %ebp, CM_MEMORY_MATCH_LAST(%rsi,%r12,4)
.Lcontexts_done:
    add $48, %rsp
    pop %r12
    pop %rbp
    pop %rbx
    ret
/* cm_hash(eax, esi) in eax; uses esi. */
.Lhash_pair:
    imul $CM_HASH_A, %eax, %eax
    imul $CM_HASH_B, %esi, %esi
    xor %esi, %eax
    mov %eax, %esi
    shr $15, %esi
    xor %esi, %eax
    ret
/* cm_shape(c4: edx, shifts: esi) in eax: the last four bytes, each rounded
 * to a multiple of 2^shift (a nibble of shifts each, the last byte's
 * lowest); keeps edx, uses ecx, esi, r8-r11. */
.Lshape:
    xor %eax, %eax
    mov %edx, %r8d
    push $4
    pop %r9
.Lshape_byte:
    mov %esi, %ecx
    and $15, %ecx
    push $1
    pop %r10
    shl %cl, %r10d
    shr %r10d
    movzbl %r8b, %r11d
    add %r10d, %r11d
    movzbl %r11b, %r11d
    shr %cl, %r11d
    shl $8, %eax
    or %r11d, %eax
    shr $8, %r8d
    shr $4, %esi
    dec %r9d
    jnz .Lshape_byte
    ret

/* cm_find_code(s: rdi): the code sections named by the image's headers
 * (in its first page), up to CM_CODE_RANGES; rsi is the image, edx the
 * section header's offset, ecx the sections left. */
FUNCTION(cm_find_code)
    mov CM_AT_BUF(%rdi), %rsi
    cmpw $0x5A4D, (%rsi)
    jne .Lfound
    mov PE_NT_AT(%rsi), %eax
    cmp $0x800, %eax
    ja .Lfound
    movzwl PE_NT_SECTION_COUNT(%rsi,%rax), %ecx
    movzwl PE_NT_OPTIONAL_SIZE(%rsi,%rax), %edx
    lea PE_NT_OPTIONAL(%rax,%rdx), %edx
.Lfind:
    jecxz .Lfound
    cmp $0x1000 - PE_SECTION_SIZE, %edx
    ja .Lfound
    mov CM_AT_CODE_RANGES(%rdi), %eax
    cmp $CM_CODE_RANGES, %eax
    jae .Lfound
    testb $PE_SCN_CODE, PE_SEC_FLAGS(%rsi,%rdx)
    jz .Lnot_code
    mov PE_SEC_RVA(%rsi,%rdx), %r8d
    mov %r8d, CM_AT_CODE_START(%rdi,%rax,4)
    add PE_SEC_VIRTUAL_SIZE(%rsi,%rdx), %r8d
    mov %r8d, CM_AT_CODE_END(%rdi,%rax,4)
    incl CM_AT_CODE_RANGES(%rdi)
.Lnot_code:
    add $PE_SECTION_SIZE, %edx
    loop .Lfind
.Lfound:
    ret

    TABLES
    .p2align 2
.Lopcode_map:
    .long CM_X86_OPCODE_MAP
.Lsquash:
    .short CM_SQUASH_POINTS
.Lrate:
    .short CM_COUNTER_RATES
