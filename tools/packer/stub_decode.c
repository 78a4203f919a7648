/* The stub's decoder for the host: cm_decode.h as stub.c builds it, with
 * the hand-written functions of stub_model.S in place of their C. The tests
 * decode the same streams with this and with the C decoder and compare.
 * Whichever thread calls it; no state. */
#define CM_HAND_WRITTEN 1
#define CM_CALL static __attribute__((noinline))
#include "tools/packer/stub_decode.h"

int stub_decode(const uint8_t* in, uint32_t in_size, uint8_t* out, uint32_t size, cm_memory* memory) {
    return cm_decode(in, in_size, out, size, memory);
}

int stub_image_addresses(uint8_t* image, uint32_t size, int forward) {
    return cm_image_addresses(image, size, forward);
}
