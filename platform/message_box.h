// Modal message boxes. Main thread. Styles and answers carry the values of
// the system's MB_ and ID constants, so the Windows backend passes them on.
#pragma once
#include <cstdint>

constexpr uint32_t BOX_OK = 0x0;
constexpr uint32_t BOX_YESNO = 0x4;
constexpr uint32_t BOX_ICONERROR = 0x10;
constexpr uint32_t BOX_ICONQUESTION = 0x20;
constexpr uint32_t BOX_ICONEXCLAMATION = 0x30;
constexpr uint32_t BOX_ICONINFORMATION = 0x40;
constexpr uint32_t BOX_SYSTEMMODAL = 0x1000;

constexpr int BOX_ANSWER_OK = 1;
constexpr int BOX_ANSWER_YES = 6;
constexpr int BOX_ANSWER_NO = 7;

// Shows the box with no owner window and returns the answer.
int platform_message_box(const char* text, const char* caption, uint32_t style);
