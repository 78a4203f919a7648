// Memory stream over an embedded resource. Main thread.
#include "song/memory_stream.h"

#include <cstring>

#include "platform/resource.h"

void memory_stream_open(MemoryStream* stream, const char* type, int id) {
    int32_t size = 0;
    stream->data = platform_resource_find(type, id, &size);
    stream->size = stream->data ? size : 0;
    stream->position = 0;
}

int32_t memory_stream_read(MemoryStream* stream, void* buffer, int32_t count) {
    // A negative count reads nothing; the position never leaves 0..size, so
    // the subtraction below cannot go negative or overflow.
    if (count <= 0) return 0;
    if (count >= stream->size - stream->position) count = stream->size - stream->position;
    if (count <= 0) return 0;
    std::memcpy(buffer, stream->data + stream->position, static_cast<size_t>(count));
    stream->position += count;
    return count;
}

void memory_stream_seek(MemoryStream* stream, int32_t offset, int8_t origin) {
    int64_t position;
    switch (origin) {
        case 0: position = offset; break;
        case 1: position = static_cast<int64_t>(stream->position) + offset; break;
        case 2: position = static_cast<int64_t>(stream->size) + offset; break;
        default: return;
    }
    if (position > stream->size) position = stream->size;
    if (position < 0) position = 0;
    stream->position = static_cast<int32_t>(position);
}
