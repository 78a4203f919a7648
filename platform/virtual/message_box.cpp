// Scripted message boxes: each box is recorded and answered from the script.
// Main thread.
#include "platform/message_box.h"
#include "platform/virtual/virtual.h"

namespace {
// No box is drawn: a call notes what was asked and takes the next scripted answer, both kept in
// fixed arrays.
constexpr int KEPT = 16;
int script[KEPT];
int script_count = 0;
int script_next = 0;
VirtualBoxRecord shown[KEPT];
int shown_count = 0;
}  // namespace

// Replaces the old script and starts from its first answer; the boxes already recorded stay.
void virtual_boxes_script(const int* answers, int count) {
    script_count = count < KEPT ? count : KEPT;
    for (int i = 0; i < script_count; ++i) script[i] = answers[i];
    script_next = 0;
}

int virtual_boxes_shown(const VirtualBoxRecord** records) {
    *records = shown;
    return shown_count;
}

void virtual_boxes_reset() {
    shown_count = 0;
    script_count = 0;
    script_next = 0;
}

int platform_message_box(const char* text, const char* caption, uint32_t style) {
    if (shown_count < KEPT) shown[shown_count++] = VirtualBoxRecord{text, caption, style};
    // A box past the last free record still uses up an answer. Once the script runs out, yes/no
    // boxes get No and others OK.
    if (script_next < script_count) return script[script_next++];
    return (style & 0xF) == BOX_YESNO ? BOX_ANSWER_NO : BOX_ANSWER_OK;
}
