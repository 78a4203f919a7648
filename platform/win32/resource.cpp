// Resource lookup in the executable's own image. Any thread.
#include <windows.h>

#include "platform/resource.h"

const uint8_t* platform_resource_find(const char* type, int id, int32_t* size) {
    HRSRC found = FindResourceA(nullptr, MAKEINTRESOURCEA(id), type);
    const void* data = LockResource(LoadResource(nullptr, found));
    *size = data ? static_cast<int32_t>(SizeofResource(nullptr, found)) : 0;
    return static_cast<const uint8_t*>(data);
}
