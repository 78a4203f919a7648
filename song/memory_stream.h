// A read-only stream over one resource of the executable, and the resource
// lookup that opens one. Used on the main thread (song loading, text drawing).
#pragma once
#include <cstdint>

struct MemoryStream {
    int32_t size;
    int32_t position;
    const uint8_t* data;  // the resource's bytes in the image; never written
};

// The resource type of raw data, the same value as the system's RT_RCDATA.
#define RESOURCE_TYPE_RCDATA (reinterpret_cast<const char*>(static_cast<uintptr_t>(10)))

// Fills the stream over resource (type, id); an empty stream when there is none.
void memory_stream_open(MemoryStream* stream, const char* type, int id);

// Reads up to count bytes at the position; returns the number copied.
int32_t memory_stream_read(MemoryStream* stream, void* buffer, int32_t count);

// origin 0: from the start, 1: from the position, 2: from the end; others
// leave the position. The position is kept within 0..size.
void memory_stream_seek(MemoryStream* stream, int32_t offset, int8_t origin);
