// File-backed callbacks: the file read whole at open, then read, seek and
// tell as over a resource. Main thread.
#include "song/file_source.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "song/memory_stream.h"
#include "song/song_file.h"

namespace {

const char* source_path = nullptr;

// The stream first, so that the handle serves the memory stream operations.
struct FileStream {
    MemoryStream stream;
    uint8_t* bytes;
};

void* file_open(const char*) {
    FILE* file = source_path ? std::fopen(source_path, "rb") : nullptr;
    if (!file) return nullptr;
    FileStream* handle = nullptr;
    long size = -1;
    if (std::fseek(file, 0, SEEK_END) == 0) size = std::ftell(file);
    if (size >= 0 && size <= INT32_MAX && std::fseek(file, 0, SEEK_SET) == 0) {
        handle = static_cast<FileStream*>(std::calloc(1, sizeof(FileStream)));
        uint8_t* bytes = static_cast<uint8_t*>(std::malloc(size > 0 ? static_cast<size_t>(size) : 1));
        if (handle && bytes && std::fread(bytes, 1, static_cast<size_t>(size), file) == static_cast<size_t>(size)) {
            handle->bytes = bytes;
            handle->stream = MemoryStream{static_cast<int32_t>(size), 0, bytes};
        } else {
            std::free(bytes);
            std::free(handle);
            handle = nullptr;
        }
    }
    std::fclose(file);
    return handle;
}

void file_close(void* handle) {
    if (!handle) return;
    std::free(static_cast<FileStream*>(handle)->bytes);
    std::free(handle);
}

}  // namespace

void file_source_register(const char* path) {
    source_path = path;
    set_file_callbacks(file_open, file_close, resource_read, resource_seek, resource_tell);
}
