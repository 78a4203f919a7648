// The stub's decoder built for the host (stub_decode.c): what the packed
// program runs, its hand-written parts (stub_model.S) with the C around
// them, for the tests that compare it with the C decoder (cm_decode.h).
// x86-64 hosts only. Any one thread per call; no state.
#pragma once
#include <stdint.h>

#include "tools/packer/cm_decode.h"

#ifdef __cplusplus
extern "C" {
#endif
// cm_decode and cm_image_addresses (backward), as the stub has them.
int stub_decode(const uint8_t* in, uint32_t in_size, uint8_t* out, uint32_t size, cm_memory* memory);
int stub_image_addresses(uint8_t* image, uint32_t size, int forward);
#ifdef __cplusplus
}
#endif
