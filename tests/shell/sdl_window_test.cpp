// The Linux shell's queue: SDL events become the messages the window
// procedure reads (keys by virtual-key code, Alt+F4 as a close, minimizing as
// an inactive activation), on SDL's display-less dummy video driver.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "platform/sdl/keys.h"
#include "platform/window.h"

namespace {
// Puts SDL events into SDL's queue and checks the messages that window_peek_message makes of them.
// Tests that need more pass a drained message to window_dispatch_message, which reaches
// recording_procedure; it notes the message in seen and hands it to the default procedure. The
// suite registers that procedure once, after choosing the dummy driver, and each fixture test
// starts with an empty queue and an empty record. The key table is also checked directly, without
// any events.
struct Seen {
    uint32_t message;
    uintptr_t wparam;
};
// Shared by the procedure and the tests; SetUp empties it, and only dispatched messages get into
// it, not drained ones.
std::vector<Seen> seen;

// Records every message and lets the default procedure act on it, as a
// procedure that handles none of them would.
intptr_t recording_procedure(void* window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    // Noted before the default procedure runs, so a message that it sends in turn is listed after
    // the one that caused it.
    seen.push_back(Seen{message, wparam});
    return window_default_procedure(window, message, wparam, lparam);
}

class SdlWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Has to come before SDL's video starts, because SDL reads the variable then. The 1
        // replaces a value already set in the environment.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_TRUE(window_register_class(recording_procedure)) << SDL_GetError();
    }
    static void TearDownTestSuite() { window_unregister_class(); }
    void SetUp() override {
        // SDL has one queue for the whole process, so events left by start-up or by an earlier
        // test would otherwise show up in drain.
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        seen.clear();
    }

    // The modifiers travel inside the event, so Alt can be held for one key without an Alt event
    // of its own. SDL_PushEvent copies the event, so a local one will do.
    static void push_key(uint32_t type, SDL_Keycode key, uint16_t modifiers) {
        SDL_Event event{};
        event.type = type;
        event.key.type = type;
        event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        event.key.keysym.sym = key;
        event.key.keysym.mod = modifiers;
        SDL_PushEvent(&event);
    }
    static void push_window_event(uint8_t kind) {
        SDL_Event event{};
        event.type = SDL_WINDOWEVENT;
        event.window.type = SDL_WINDOWEVENT;
        event.window.event = kind;
        SDL_PushEvent(&event);
    }
    // Every message the queue gives now, until it is empty.
    static std::vector<WindowMessage> drain() {
        // Each peek takes its message out of the queue, which is what ends the loop. Nothing is
        // dispatched here.
        std::vector<WindowMessage> messages;
        WindowMessage message{};
        while (window_peek_message(&message)) messages.push_back(message);
        return messages;
    }
};

TEST_F(SdlWindowTest, KeysArriveByVirtualKeyCodeAndUnknownKeysAreDropped) {
    push_key(SDL_KEYDOWN, SDLK_ESCAPE, KMOD_NONE);
    push_key(SDL_KEYDOWN, SDLK_APPLICATION, KMOD_NONE);  // not in the table
    push_key(SDL_KEYUP, SDLK_ESCAPE, KMOD_NONE);
    // SDL's code for this key is the lower-case 'q', the virtual-key code the capital 'Q', with or
    // without Shift.
    push_key(SDL_KEYDOWN, SDLK_q, KMOD_LSHIFT);
    const std::vector<WindowMessage> messages = drain();
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0].message, MESSAGE_KEYDOWN);
    EXPECT_EQ(messages[0].wparam, KEY_ESCAPE);
    EXPECT_EQ(messages[1].message, MESSAGE_KEYUP);
    EXPECT_EQ(messages[1].wparam, KEY_ESCAPE);
    EXPECT_EQ(messages[2].message, MESSAGE_KEYDOWN);
    EXPECT_EQ(messages[2].wparam, uintptr_t{'Q'});
}

// The queue holds just the system key press. The other two messages appear only on dispatch, when
// the default procedure turns the key into the close command and that command into the close
// message, so seen has three entries.
TEST_F(SdlWindowTest, AltF4BecomesTheCloseCommandThenTheCloseMessage) {
    push_key(SDL_KEYDOWN, SDLK_F4, KMOD_LALT);
    const std::vector<WindowMessage> messages = drain();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].message, MESSAGE_SYSKEYDOWN);
    EXPECT_EQ(messages[0].wparam, KEY_F4);
    window_dispatch_message(&messages[0]);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[1].message, MESSAGE_SYSCOMMAND);
    EXPECT_EQ(seen[1].wparam, COMMAND_CLOSE);
    EXPECT_EQ(seen[2].message, MESSAGE_CLOSE);
}

TEST_F(SdlWindowTest, F4WithoutAltIsAPlainKey) {
    push_key(SDL_KEYDOWN, SDLK_F4, KMOD_NONE);
    const std::vector<WindowMessage> messages = drain();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].message, MESSAGE_KEYDOWN);
    window_dispatch_message(&messages[0]);
    // Without Alt the default procedure sends nothing further: the key press itself is the one
    // entry.
    EXPECT_EQ(seen.size(), 1u);
}

TEST_F(SdlWindowTest, WindowEventsBecomeActivationAndCloseMessages) {
    // Each event gives exactly one message. Minimizing differs from losing the focus only in the
    // high word of wparam, here 1, which is what tells the window procedure to stop drawing.
    const struct {
        uint8_t event;
        uint32_t message;
        uintptr_t wparam;
    } cases[] = {
        {SDL_WINDOWEVENT_MINIMIZED, MESSAGE_ACTIVATE, (uintptr_t{1} << 16) | ACTIVATE_INACTIVE},
        {SDL_WINDOWEVENT_RESTORED, MESSAGE_ACTIVATE, ACTIVATE_ACTIVE},
        {SDL_WINDOWEVENT_FOCUS_GAINED, MESSAGE_ACTIVATE, ACTIVATE_ACTIVE},
        {SDL_WINDOWEVENT_FOCUS_LOST, MESSAGE_ACTIVATE, ACTIVATE_INACTIVE},
        {SDL_WINDOWEVENT_CLOSE, MESSAGE_CLOSE, 0},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(static_cast<int>(row.event));
        push_window_event(row.event);
        const std::vector<WindowMessage> messages = drain();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].message, row.message);
        EXPECT_EQ(messages[0].wparam, row.wparam);
    }
}

TEST_F(SdlWindowTest, AQuitRequestIsACloseAndAPostedQuitComesFirst) {
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    // Posted after the SDL event but delivered before it. The quit message comes once and does not
    // hold back the close behind it.
    window_post_quit(0);
    const std::vector<WindowMessage> messages = drain();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].message, MESSAGE_QUIT);
    EXPECT_EQ(messages[0].wparam, 0u);
    EXPECT_EQ(messages[1].message, MESSAGE_CLOSE);
}

// Needs neither the fixture nor SDL's video, as the lookup works on the key code alone. Left and
// right modifiers share a code, and 0 means that the key has none, as for F13. SDL numbers keypad
// 0 after keypad 9 while the virtual-key codes put it first, so one offset cannot serve all ten
// digits.
TEST(SdlKeyTable, MapsToTheSystemsVirtualKeyCodes) {
    const struct {
        SDL_Keycode key;
        int virtual_key;
    } cases[] = {
        {SDLK_ESCAPE, 27}, {SDLK_a, 'A'},     {SDLK_z, 'Z'},       {SDLK_0, '0'},      {SDLK_9, '9'},
        {SDLK_SPACE, 32},  {SDLK_RETURN, 13}, {SDLK_F1, 0x70},     {SDLK_F4, 0x73},    {SDLK_F12, 0x7B},
        {SDLK_LEFT, 0x25}, {SDLK_DOWN, 0x28}, {SDLK_KP_0, 0x60},   {SDLK_KP_9, 0x69},  {SDLK_LSHIFT, 0x10},
        {SDLK_RCTRL, 0x11}, {SDLK_LALT, 0x12}, {SDLK_APPLICATION, 0}, {SDLK_F13, 0},  {SDLK_UNKNOWN, 0},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.key);
        EXPECT_EQ(sdl_virtual_key(row.key), row.virtual_key);
    }
}
}  // namespace
