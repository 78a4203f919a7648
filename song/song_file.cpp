// SongFile operations over the registered callbacks, and the resource
// callbacks. Main thread, start-up only.
#include "song/song_file.h"

#include <cstdlib>

#include "song/memory_stream.h"

// Passes song reading through one process-wide table of callbacks, with the resource versions
// built on MemoryStream. A SongFile holds only the handle, not the callbacks that made it, so the
// table must not change between songfile_open and songfile_close.
FileCallbacks file_callbacks;

void set_file_callbacks(void* (*open)(const char*), void (*close)(void*),
                        int32_t (*read)(void*, int32_t, void*),
                        void (*seek)(void*, int32_t, int8_t), int32_t (*tell)(void*)) {
    // Storing all or nothing lets songfile_open test open alone and rely on the other four.
    if (open && close && read && seek && tell)
        file_callbacks = FileCallbacks{open, close, read, seek, tell};
    else
        file_callbacks = FileCallbacks{};
}

SongFile* songfile_open(const char* name) {
    if (!file_callbacks.open) return nullptr;
    SongFile* file = static_cast<SongFile*>(std::calloc(1, sizeof(SongFile)));
    if (!file) return nullptr;
    file->handle = file_callbacks.open(name);
    // A failed open leaves no wrapper behind, so a non-null SongFile starts with a non-null handle
    // and the other operations check only the file pointer.
    if (!file->handle) {
        std::free(file);
        return nullptr;
    }
    return file;
}

void songfile_close(SongFile* file) {
    if (!file) return;
    file_callbacks.close(file->handle);
    std::free(file);
}

int32_t songfile_read(void* buffer, int32_t count, SongFile* file) {
    return file ? file_callbacks.read(buffer, count, file->handle) : 0;
}

void songfile_seek(SongFile* file, int32_t offset, int8_t origin) {
    if (file) file_callbacks.seek(file->handle, offset, origin);
}

int32_t songfile_tell(SongFile* file) {
    return file ? file_callbacks.tell(file->handle) : 0;
}

void* resource_open(const char* name) {
    // A missing resource still gives a handle, over 0 bytes: the open succeeds, and load_xm then
    // gets 0 of the 17 identification bytes and fails with LOAD_NOT_XM.
    MemoryStream* stream = static_cast<MemoryStream*>(std::calloc(1, sizeof(MemoryStream)));
    if (stream) memory_stream_open(stream, name, SONG_RESOURCE_ID);
    return stream;
}

// Frees the stream record alone; the bytes it points at belong to the executable or to the caller
// of memory_source_register.
void resource_close(void* handle) { std::free(handle); }

int32_t resource_read(void* buffer, int32_t count, void* handle) {
    return memory_stream_read(static_cast<MemoryStream*>(handle), buffer, count);
}

void resource_seek(void* handle, int32_t offset, int8_t origin) {
    memory_stream_seek(static_cast<MemoryStream*>(handle), offset, origin);
}

int32_t resource_tell(void* handle) { return static_cast<MemoryStream*>(handle)->position; }
