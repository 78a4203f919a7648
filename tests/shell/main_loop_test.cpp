// The intro from the question to the exit code: the answer, the passes of the
// loop (one message or one frame each), Escape, minimizing and closing.
#include <gtest/gtest.h>

#include <string>

#include "shell/main_loop.h"
#include "tests/shell/shell_fixture.h"

namespace {
// Plays scripted window messages through run_intro and checks what comes out: the exit code,
// frames, swaps, polls, message boxes and logged window steps. The first number of a scripted
// event is how many empty polls pass after the event before it, so expected frame and poll counts
// are sums of these numbers. Script, answers and failures have to be set before run, which returns
// only when the intro has ended. The tables call SetUp again for each row because the test
// framework calls it once per test, not per row.
constexpr uintptr_t MINIMIZED = uintptr_t{1} << 16;

class MainLoopTest : public ShellTest {
protected:
    static void script(std::initializer_list<VirtualWindowEvent> events) {
        const std::vector<VirtualWindowEvent> list(events);
        virtual_window_script(list.data(), static_cast<int>(list.size()));
    }
    // Steps is declared further down; this compiles because member function bodies see the whole
    // class.
    static bool stepped(VirtualWindowStep step) {
        const Steps all = steps();
        return std::find(all.begin(), all.end(), step) != all.end();
    }
    using Steps = std::vector<VirtualWindowStep>;
    static int run(const IntroOptions& options = INTRO_DEFAULTS) { return run_intro(&options); }
};

TEST_F(MainLoopTest, TheQuestionAndItsAnswer) {
    const struct {
        // Only No gives a window: Cancel and a box that was never shown count as Yes.
        int answer;
        bool fullscreen;
    } cases[] = {{BOX_ANSWER_NO, false}, {BOX_ANSWER_YES, true}, {2 /* cancel */, true}, {0 /* no box */, true}};
    for (const auto& row : cases) {
        SCOPED_TRACE(row.answer);
        SetUp();
        answer({row.answer});
        script({{0, MESSAGE_CLOSE, 0, 0}});
        EXPECT_EQ(run(), 0);
        // Stops the test here if there is no box, since boxes()[0] below would read past an empty
        // vector.
        ASSERT_GE(boxes().size(), 1u);
        EXPECT_EQ(std::string(boxes()[0].text), "FullScreen?");
        EXPECT_EQ(std::string(boxes()[0].caption), "Dulm // Wendrago k-trimbo*");
        EXPECT_EQ(boxes()[0].style, BOX_YESNO | BOX_ICONQUESTION);
        EXPECT_EQ(stepped(STEP_SWITCH_DISPLAY), row.fullscreen);
        EXPECT_TRUE(stepped(STEP_UNREGISTER_CLASS));
    }
}

// --fullscreen and --window answer the question; --size is the window's size.
TEST_F(MainLoopTest, OptionsAnswerTheQuestionAndSizeTheWindow) {
    const struct {
        const char* name;
        IntroOptions options;
        bool fullscreen;
    } cases[] = {
        {"--window --size 960x720", {false, false, 960, 720}, false},
        {"--fullscreen", {false, true, 320, 240}, true},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        SetUp();
        script({{0, MESSAGE_CLOSE, 0, 0}});
        EXPECT_EQ(run(row.options), 0);
        // Both rows have ask_fullscreen false, so the question must not appear.
        EXPECT_TRUE(boxes().empty());
        EXPECT_EQ(stepped(STEP_SWITCH_DISPLAY), row.fullscreen);
        // The size is checked at both ends of its way: in the request for the window and in the
        // resize_view call that follows from it, for fullscreen as well.
        const VirtualWindowRequest request = virtual_window_request();
        EXPECT_EQ(request.fullscreen, row.fullscreen);
        EXPECT_EQ(request.width, row.options.width);
        EXPECT_EQ(request.height, row.options.height);
        EXPECT_EQ(scene_fake.last_width, row.options.width);
        EXPECT_EQ(scene_fake.last_height, row.options.height);
    }
}

// The frame hook, when set, runs once after each swap.
int hooked_swaps[8];
int hook_calls;
void count_hook() {
    // Calls beyond the eighth are still counted but not stored, so a loop that runs too long fails
    // the count without writing past the array.
    if (hook_calls < 8) hooked_swaps[hook_calls] = virtual_window_swaps();
    ++hook_calls;
}

TEST_F(MainLoopTest, EachEmptyPassDrawsAndSwapsOneFrameAndCloseExitsWithZero) {
    // Three empty passes, the key, two more empty passes, then the close: 3 + 2 = 5 frames. The
    // passes that take a message draw nothing.
    script({{3, MESSAGE_KEYDOWN, 'A', 0}, {2, MESSAGE_CLOSE, 0, 0}});
    hook_calls = 0;
    frame_shown_hook = count_hook;
    EXPECT_EQ(run(), 0);
    // SetUp does not clear the hook, so it is taken out here before other tests run.
    frame_shown_hook = nullptr;
    EXPECT_EQ(scene_fake.frames, 5);
    EXPECT_EQ(virtual_window_swaps(), 5);
    ASSERT_EQ(hook_calls, 5);
    // The first call must already see one swap; a hook run before the swap would store 0 there.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(hooked_swaps[i], i + 1);
    EXPECT_EQ(virtual_window_idle_polls(), 5);
    EXPECT_EQ(steps().back(), STEP_UNREGISTER_CLASS);
}

TEST_F(MainLoopTest, EscapeEndsOnlyWhenStillHeldAtAnEmptyPass) {
    // Escape only marks a key as held; the loop looks at it when the queue is empty. With "held",
    // two frames are drawn and the third empty pass ends the loop. In the second row the key-up of
    // 'A' is taken last, so the exit code is 'A' although Escape is what ends the loop.
    const struct {
        const char* name;
        std::vector<VirtualWindowEvent> events;
        int frames;
        int exit_code;
    } cases[] = {
        {"held", {{2, MESSAGE_KEYDOWN, KEY_ESCAPE, 0}}, 2, static_cast<int>(KEY_ESCAPE)},
        // The exit code is the wparam of the last message taken.
        {"other key after it", {{0, MESSAGE_KEYDOWN, KEY_ESCAPE, 0}, {0, MESSAGE_KEYUP, 'A', 0}}, 0, 'A'},
        // Released before the queue ran empty: no effect.
        {"released in time",
         {{0, MESSAGE_KEYDOWN, KEY_ESCAPE, 0}, {0, MESSAGE_KEYUP, KEY_ESCAPE, 0}, {4, MESSAGE_CLOSE, 0, 0}},
         4,
         0},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        SetUp();
        virtual_window_script(row.events.data(), static_cast<int>(row.events.size()));
        EXPECT_EQ(run(), row.exit_code);
        EXPECT_EQ(scene_fake.frames, row.frames);
        EXPECT_EQ(steps().back(), STEP_UNREGISTER_CLASS);
    }
}

// The polls add up to 1 + 6 + 6 + 0 + 3 = 16. Escape stays down for six of them while minimized
// and is up again before the window is restored, so the loop goes on.
TEST_F(MainLoopTest, MinimizedKeepsPollingWithoutFramesAndIgnoresEscape) {
    script({{1, MESSAGE_ACTIVATE, MINIMIZED | ACTIVATE_INACTIVE, 0},
            {6, MESSAGE_KEYDOWN, KEY_ESCAPE, 0},
            {6, MESSAGE_KEYUP, KEY_ESCAPE, 0},
            {0, MESSAGE_ACTIVATE, ACTIVATE_ACTIVE, 0},
            {3, MESSAGE_CLOSE, 0, 0}});
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(virtual_window_idle_polls(), 16);
    EXPECT_EQ(scene_fake.frames, 4);  // one before minimizing, three after restoring
    EXPECT_EQ(virtual_window_swaps(), 4);
}

TEST_F(MainLoopTest, MinimizedWithoutAnActivationMessageDrawsNothingUntilRestored) {
    script({{2, MESSAGE_ACTIVATE, ACTIVATE_INACTIVE, 0},  // the focus goes elsewhere: still drawn
            {3, MESSAGE_SIZE, SIZED_MINIMIZED, 0},
            {5, MESSAGE_SIZE, SIZED_RESTORED, (240 << 16) | 320},
            {2, MESSAGE_CLOSE, 0, 0}});
    EXPECT_EQ(run(), 0);
    // The five polls between the minimized and the restored size message give no frame; the three
    // after the lost focus do.
    EXPECT_EQ(scene_fake.frames, 2 + 3 + 2);
    EXPECT_EQ(virtual_window_idle_polls(), 12);
}

// The scripted key is never asked for: the poll count stays 0 because the loop is not entered.
TEST_F(MainLoopTest, AWindowThatCannotOpenExitsWithZeroAndNoLoop) {
    virtual_window_fail(STEP_CREATE_WINDOW);
    script({{0, MESSAGE_KEYDOWN, 'A', 0}});
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(scene_fake.frames, 0);
    EXPECT_EQ(virtual_window_idle_polls(), 0);
    EXPECT_EQ(boxes().size(), 2u);  // the question and the failure
}
}  // namespace
