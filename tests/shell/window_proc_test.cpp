// The window procedure's message table, against the virtual window.
#include <gtest/gtest.h>

#include "shell/window_proc.h"
#include "tests/shell/shell_fixture.h"

namespace {
// Calls window_proc directly with one message at a time and checks its result and what it changed:
// app_active, key_down, the size given to the fake view, or the quit message in the virtual queue.
// A result of 0 means the procedure dealt with the message, -1 that it went to the default. The
// fixture resets this state once per test, so rows of a table share it unless they set it
// themselves.
constexpr intptr_t DEFAULT_RESULT = -1;  // what the virtual default procedure returns
constexpr uintptr_t MINIMIZED = uintptr_t{1} << 16;
constexpr uint32_t MESSAGE_PAINT = 0x000F;
constexpr uintptr_t COMMAND_MINIMIZE = 0xF020;

struct Routing {
    const char* name;
    uint32_t message;
    uintptr_t wparam;
    intptr_t lparam;
    bool handled;
};

// System keys go to the default, which is what can make a close of Alt+F4; bit 29 of lparam is the
// flag for a held Alt. Of the system commands only the screen saver and the monitor's power are
// kept from it.
const Routing ROUTING[] = {
    {"activate", MESSAGE_ACTIVATE, ACTIVATE_ACTIVE, 0, true},
    {"screen_saver", MESSAGE_SYSCOMMAND, COMMAND_SCREENSAVE, 0, true},
    {"monitor_power", MESSAGE_SYSCOMMAND, COMMAND_MONITORPOWER, 0, true},
    {"other_command", MESSAGE_SYSCOMMAND, COMMAND_MINIMIZE, 0, false},
    {"close_command", MESSAGE_SYSCOMMAND, COMMAND_CLOSE, 0, false},
    {"close", MESSAGE_CLOSE, 0, 0, true},
    {"key_down", MESSAGE_KEYDOWN, 'A', 0, true},
    {"key_up", MESSAGE_KEYUP, 'A', 0, true},
    {"size", MESSAGE_SIZE, 0, (240 << 16) | 320, true},
    {"alt_f4", MESSAGE_SYSKEYDOWN, KEY_F4, intptr_t{1} << 29, false},
    {"system_key_up", MESSAGE_SYSKEYUP, KEY_F4, 0, false},
    {"paint", MESSAGE_PAINT, 0, 0, false},
};

class WindowProcTest : public ShellTest {};

TEST_F(WindowProcTest, HandledMessagesReturnZeroAndTheRestGoToTheDefault) {
    for (const Routing& row : ROUTING) {
        SCOPED_TRACE(row.name);
        const intptr_t result = window_proc(nullptr, row.message, row.wparam, row.lparam);
        EXPECT_EQ(result, row.handled ? 0 : DEFAULT_RESULT);
    }
}

TEST_F(WindowProcTest, ActiveUnlessTheHighWordSaysMinimized) {
    // The low word does not matter, and any high word other than 0 means minimized, not only 1.
    const struct {
        uintptr_t wparam;
        bool active;
    } cases[] = {
        {ACTIVATE_ACTIVE, true},
        {ACTIVATE_INACTIVE, true},  // losing the focus alone keeps it drawing
        {2, true},                  // click-active
        {MINIMIZED | ACTIVATE_INACTIVE, false},
        {MINIMIZED | ACTIVATE_ACTIVE, false},
        {uintptr_t{0xFFFF} << 16, false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.wparam);
        // Starts from the opposite value, so a procedure that leaves the flag alone fails the row.
        app_active = !row.active;
        window_proc(nullptr, MESSAGE_ACTIVATE, row.wparam, 0);
        EXPECT_EQ(app_active, row.active);
    }
}

// Minimizing an inactive window (or one under Wine with no other window to
// activate) brings no activation message, only the minimized size message.
TEST_F(WindowProcTest, SizeMessagesSayMinimizedOrShownAgain) {
    // The rows for 3 and 4 have the same value before and after: these kinds must leave the flag
    // as it was.
    const struct {
        uintptr_t kind;
        bool before, after;
    } cases[] = {
        {SIZED_MINIMIZED, true, false},
        {SIZED_RESTORED, false, true},
        {SIZED_MAXIMIZED, false, true},
        {3, false, false},  // another window maximized: nothing said about this one
        {4, true, true},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.kind);
        app_active = row.before;
        window_proc(nullptr, MESSAGE_SIZE, row.kind, 0);
        EXPECT_EQ(app_active, row.after);
    }
}

TEST_F(WindowProcTest, KeysSetAndClearTheirEntryOnly) {
    window_proc(nullptr, MESSAGE_KEYDOWN, KEY_ESCAPE, 0);
    // 255 is the last entry of the table of 256.
    window_proc(nullptr, MESSAGE_KEYDOWN, 255, 0);
    EXPECT_TRUE(key_down[KEY_ESCAPE]);
    EXPECT_TRUE(key_down[255]);
    // The neighbour of a pressed key has to stay clear.
    EXPECT_FALSE(key_down[KEY_ESCAPE + 1]);
    window_proc(nullptr, MESSAGE_KEYUP, KEY_ESCAPE, 0);
    EXPECT_FALSE(key_down[KEY_ESCAPE]);
    EXPECT_TRUE(key_down[255]);
}

TEST_F(WindowProcTest, KeyCodesBeyondTheTableAreIgnored) {
    bool before[256];
    std::copy(key_down, key_down + 256, before);
    // 256 is the first code past the table, 256 + KEY_ESCAPE has the low byte of Escape, and the
    // last is the largest value wparam can hold. All three still return 0, as handled messages do.
    for (uintptr_t code : {uintptr_t{256}, uintptr_t{256 + KEY_ESCAPE}, ~uintptr_t{0}}) {
        EXPECT_EQ(window_proc(nullptr, MESSAGE_KEYDOWN, code, 0), 0);
        EXPECT_EQ(window_proc(nullptr, MESSAGE_KEYUP, code, 0), 0);
    }
    EXPECT_TRUE(std::equal(key_down, key_down + 256, before));
}

TEST_F(WindowProcTest, CloseAsksTheLoopToQuitWithCodeZero) {
    window_proc(nullptr, MESSAGE_CLOSE, 0, 0);
    WindowMessage message{};
    // The close is only posted as a quit, so it shows up at the next peek; its wparam becomes the
    // exit code of the loop.
    ASSERT_TRUE(window_peek_message(&message));
    EXPECT_EQ(message.message, MESSAGE_QUIT);
    EXPECT_EQ(message.wparam, 0u);
    EXPECT_TRUE(steps().empty());  // the window is not destroyed here
}

TEST_F(WindowProcTest, SizeHandsTheClientSizeFromTheWordsOfLparam) {
    // The width is the low word and the height the high word, both unsigned: 0xFFFF is 65535, not
    // -1. In the last row the 7 lies above bit 31 and must not reach the height, which stays 100.
    const struct {
        intptr_t lparam;
        int width, height;
    } cases[] = {
        {(240 << 16) | 320, 320, 240},
        {0, 0, 0},  // minimized
        {(intptr_t{0xFFFF} << 16) | 0xFFFF, 65535, 65535},
        {(intptr_t{7} << 32) | (100 << 16) | 50, 50, 100},  // bits above the two words
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.lparam);
        window_proc(nullptr, MESSAGE_SIZE, 0, row.lparam);
        EXPECT_EQ(scene_fake.last_width, row.width);
        EXPECT_EQ(scene_fake.last_height, row.height);
    }
    // One call per row, so the minimized size of 0 by 0 is handed on as well.
    EXPECT_EQ(scene_fake.resize_calls, 4);
}
}  // namespace
