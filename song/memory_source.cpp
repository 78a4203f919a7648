// Memory-backed file callbacks. Main thread.
#include "song/memory_source.h"

#include <cstdlib>

#include "song/memory_stream.h"
#include "song/song_file.h"
#include "song/xm_loader.h"

namespace {

// Remembers one caller-owned byte range; an open copies the pointer and size into a new zeroed
// stream, so registering other bytes later does not redirect streams already open.
const uint8_t* source_data = nullptr;
int32_t source_size = 0;

void* memory_open(const char*) {
    MemoryStream* stream = static_cast<MemoryStream*>(std::calloc(1, sizeof(MemoryStream)));
    if (!stream) return nullptr;
    stream->data = source_data;
    // Null data forces size 0, so memory_stream_read returns before it would copy from the
    // pointer.
    stream->size = source_data ? source_size : 0;
    return stream;
}

}  // namespace

void memory_source_register(const uint8_t* data, int32_t size) {
    source_data = data;
    source_size = size > 0 ? size : 0;
    set_file_callbacks(memory_open, resource_close, resource_read, resource_seek, resource_tell);
}

Song* memory_source_load(const uint8_t* data, int32_t size) {
    memory_source_register(data, size);
    return song_create("memory");
}
