// The five-callback stream through which the loader reads, and the resource
// callbacks that serve it from the executable. Main thread, start-up only.
#pragma once
#include <cstdint>

struct FileCallbacks {
    void* (*open)(const char* name);
    void (*close)(void* handle);
    int32_t (*read)(void* buffer, int32_t count, void* handle);
    void (*seek)(void* handle, int32_t offset, int8_t origin);
    int32_t (*tell)(void* handle);
};

extern FileCallbacks file_callbacks;

struct SongFile {
    void* handle;
};

// Stores all five callbacks, or clears all five when any is null.
void set_file_callbacks(void* (*open)(const char*), void (*close)(void*),
                        int32_t (*read)(void*, int32_t, void*),
                        void (*seek)(void*, int32_t, int8_t), int32_t (*tell)(void*));

SongFile* songfile_open(const char* name);
void songfile_close(SongFile* file);
int32_t songfile_read(void* buffer, int32_t count, SongFile* file);
void songfile_seek(SongFile* file, int32_t offset, int8_t origin);
int32_t songfile_tell(SongFile* file);

// The resource callbacks: a MemoryStream over the resource of type `name`, id 105.
constexpr int SONG_RESOURCE_ID = 105;
void* resource_open(const char* name);
void resource_close(void* handle);
int32_t resource_read(void* buffer, int32_t count, void* handle);
void resource_seek(void* handle, int32_t offset, int8_t origin);
int32_t resource_tell(void* handle);
