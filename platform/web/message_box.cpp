// Message boxes drawn in the page, with the answers of the system's boxes.
// Main thread (waits for the click).
#include "platform/message_box.h"
#include "platform/web/web_page.h"

int platform_message_box(const char* text, const char* caption, uint32_t style) {
    const bool yes_no = (style & 0xF) == BOX_YESNO;
    const int first = web_page_box(text, caption, yes_no ? 1 : 0, static_cast<int>(style & 0xF0));
    if (!yes_no) return BOX_ANSWER_OK;
    return first ? BOX_ANSWER_YES : BOX_ANSWER_NO;
}
