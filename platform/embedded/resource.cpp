// Resource lookup over the table embedded at build time, with the same
// type names and ids as the Windows resource script. Any thread.
#include <cstring>

#include "platform/embedded/resource_table.h"
#include "platform/resource.h"

const uint8_t* platform_resource_find(const char* type, int id, int32_t* size) {
    const uintptr_t type_value = reinterpret_cast<uintptr_t>(type);
    const bool integer_type = type_value < 0x10000;
    for (int i = 0; i < embedded_resource_count; ++i) {
        const EmbeddedResource& entry = embedded_resources[i];
        if (entry.id != id) continue;
        const bool same_type = integer_type ? (!entry.type_name && entry.type_id == type_value)
                                            : (entry.type_name && std::strcmp(entry.type_name, type) == 0);
        if (!same_type) continue;
        *size = entry.size;
        return entry.data;
    }
    *size = 0;
    return nullptr;
}
