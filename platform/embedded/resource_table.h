// The table of resources embedded in the binary at build time (generated).
// Read-only; any thread.
#pragma once
#include <cstdint>

struct EmbeddedResource {
    const char* type_name;  // null for predefined integer types
    uintptr_t type_id;      // the integer type when type_name is null
    int id;
    const uint8_t* data;
    int32_t size;
};

extern const EmbeddedResource embedded_resources[];
extern const int embedded_resource_count;
