// A shared library loaded at run time and bound by name into a table of
// function pointers (libpulse, libpipewire): the sound servers' sessions use
// one where the library may be missing. Each table is bound once per
// process, and the library stays loaded. Main thread.
#pragma once
#include <dlfcn.h>

#include <cstddef>
#include <cstring>

// One call of the table: its name in the library and its field's place.
struct LibraryCall {
    const char* name;
    size_t offset;
};

// Whether a table's binding was tried and whether it succeeded.
struct LibraryBinding {
    bool tried;
    bool bound;
};

// Loads `library` and fills `table` with the `count` calls named, the first
// time it is asked; whether every call was found, then and ever after.
inline bool library_bind(LibraryBinding* binding, const char* library, const LibraryCall* calls, size_t count,
                         void* table) {
    if (binding->tried) return binding->bound;
    binding->tried = true;
    void* handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);
    if (!handle) return false;
    for (size_t i = 0; i < count; ++i) {
        void* address = dlsym(handle, calls[i].name);
        if (!address) return false;
        std::memcpy(static_cast<char*>(table) + calls[i].offset, &address, sizeof address);
    }
    binding->bound = true;
    return true;
}
