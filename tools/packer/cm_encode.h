// The packer's compressor: the stream that cm_decode.h decodes (the same
// model, predicting each bit, over the arithmetic coder's encoding side),
// and the address transform. Runs at build time on the host, and for
// xmtool check's estimate of a song's packed size. Any one thread per call.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "tools/packer/cm_decode.h"

// The compressed stream of size bytes at data; cm_decode gives them back.
std::vector<uint8_t> cm_compress(const uint8_t* data, uint32_t size);

// The model's memory, zeroed (by calloc: large blocks come zeroed from the
// system, a page at a time as they are touched, as the stub's VirtualAlloc
// gives them); null when it cannot be had.
using CmMemory = std::unique_ptr<cm_memory, void (*)(void*)>;
CmMemory cm_memory_new();
