// Message boxes. Main thread.
#include <windows.h>

#include "platform/message_box.h"

int platform_message_box(const char* text, const char* caption, uint32_t style) {
    return MessageBoxA(nullptr, text, caption, style);
}
