// Resource lookup by type and numeric id in the running executable.
// Any thread; the bytes live as long as the process and are never written.
#pragma once
#include <cstdint>

// type: a type name ("XM"), or a predefined integer type below 65536 passed as
// a pointer value, as the system's MAKEINTRESOURCE does. Returns the
// resource's bytes and sets *size, or returns null and sets *size to 0.
const uint8_t* platform_resource_find(const char* type, int id, int32_t* size);
