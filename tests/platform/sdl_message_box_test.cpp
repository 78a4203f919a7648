// The SDL message box without any display: it says on stderr that the box
// could not be shown and which answer it took. Test thread only.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/message_box.h"

namespace {

// Unsets a variable for one test and puts it back afterwards.
struct UnsetVariable {
    const char* name;
    std::string saved;
    bool was_set;
    explicit UnsetVariable(const char* variable) : name(variable), was_set(std::getenv(variable) != nullptr) {
        if (was_set) saved = std::getenv(variable);
        unsetenv(name);
    }
    ~UnsetVariable() {
        if (was_set) setenv(name, saved.c_str(), 1);
    }
};

TEST(SdlMessageBox, WithoutADisplayItSaysSoAndTakesTheSafeAnswer) {
    const UnsetVariable x11("DISPLAY");
    const UnsetVariable wayland("WAYLAND_DISPLAY");
    const struct {
        const char* text;
        uint32_t style;
        int answer;
        const char* said;
    } cases[] = {
        {"FullScreen?", BOX_YESNO | BOX_ICONQUESTION, BOX_ANSWER_NO,
         "intro: could not show the message box \"FullScreen?\" (no display); answering No\n"},
        {"El programa se cerrara.", BOX_OK | BOX_ICONERROR, BOX_ANSWER_OK,
         "intro: could not show the message box \"El programa se cerrara.\" (no display); answering OK\n"},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStderr();
        const int answer = platform_message_box(c.text, "caption", c.style);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(answer, c.answer) << c.text;
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
    }
}

}  // namespace
