// Opening and closing the window: the order of the steps, the desktop full
// screen and the display-mode fallback, the view's size and point scale, and
// every box with its text, caption and style.
#include <gtest/gtest.h>

#include <string>

#include "shell/window.h"
#include "shell/window_proc.h"
#include "tests/shell/shell_fixture.h"

namespace {
using Steps = std::vector<VirtualWindowStep>;

const Steps OPEN_WINDOWED = {STEP_REGISTER_CLASS,      STEP_CREATE_WINDOW,     STEP_GET_DEVICE,
                             STEP_CHOOSE_PIXEL_FORMAT, STEP_SET_PIXEL_FORMAT,  STEP_CREATE_CONTEXT,
                             STEP_MAKE_CURRENT,        STEP_SHOW_WINDOW};
const Steps CLOSE_ALL = {STEP_RELEASE_CURRENT, STEP_DELETE_CONTEXT, STEP_RELEASE_DEVICE, STEP_DESTROY_WINDOW,
                         STEP_UNREGISTER_CLASS};
const char* const FALLBACK_TEXT =
    "El modo de resoulucion pedido en FullScreen no es soportado\npor tu placa de video. Usar modo ventana?";

Steps joined(Steps first, const Steps& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

void expect_request(bool fullscreen) {
    const VirtualWindowRequest request = virtual_window_request();
    ASSERT_NE(request.title, nullptr);
    EXPECT_EQ(std::string(request.title), "Dulm Wendrago k-trimbo*");
    EXPECT_EQ(request.width, 320);
    EXPECT_EQ(request.height, 240);
    EXPECT_EQ(request.bits, 16);
    EXPECT_EQ(request.fullscreen, fullscreen);
}

void expect_box(const VirtualBoxRecord& box, const char* text, const char* caption, uint32_t style) {
    EXPECT_EQ(std::string(box.text), text);
    EXPECT_EQ(std::string(box.caption), caption);
    EXPECT_EQ(box.style, style);
}

class WindowTest : public ShellTest {
protected:
    static bool open(bool fullscreen) { return open_window("Dulm Wendrago k-trimbo*", 320, 240, 16, fullscreen); }
};

TEST_F(WindowTest, WindowedOpenRunsEveryStepThenSizesTheViewThenSetsUpTheScene) {
    ASSERT_TRUE(open(false));
    EXPECT_EQ(steps(), OPEN_WINDOWED);
    EXPECT_TRUE(boxes().empty());
    EXPECT_FALSE(fullscreen_mode);
    expect_request(false);
    EXPECT_EQ(scene_fake.resize_calls, 1);
    EXPECT_EQ(scene_fake.last_width, 320);
    EXPECT_EQ(scene_fake.last_height, 240);
    EXPECT_EQ(scene_fake.resize_after_steps, static_cast<int>(OPEN_WINDOWED.size()));
    EXPECT_EQ(scene_fake.init_calls, 1);
    EXPECT_EQ(scene_fake.init_after_steps, static_cast<int>(OPEN_WINDOWED.size()));

    virtual_window_clear_log();
    close_window();
    EXPECT_EQ(steps(), CLOSE_ALL);
    EXPECT_TRUE(boxes().empty());
}

TEST_F(WindowTest, FullScreenSwitchesTheModeHidesTheCursorAndRestoresBothAtClose) {
    ASSERT_TRUE(open(true));
    Steps expected = {STEP_REGISTER_CLASS, STEP_SWITCH_DISPLAY, STEP_HIDE_CURSOR};
    expected.insert(expected.end(), OPEN_WINDOWED.begin() + 1, OPEN_WINDOWED.end());
    EXPECT_EQ(steps(), expected);
    EXPECT_TRUE(fullscreen_mode);
    expect_request(true);

    virtual_window_clear_log();
    close_window();
    EXPECT_EQ(steps(), joined({STEP_RESTORE_DISPLAY, STEP_SHOW_CURSOR}, CLOSE_ALL));
}

// Linux: where the mode is refused, full screen at the desktop's size, with
// nothing asked; the display is given back at close as after a mode switch.
TEST_F(WindowTest, RefusedModeTakesTheDesktopFullScreenWithoutAsking) {
    virtual_window_fail(STEP_SWITCH_DISPLAY);
    virtual_window_set_view_size(1280, 1024);
    ASSERT_TRUE(open(true));
    EXPECT_TRUE(boxes().empty());
    EXPECT_TRUE(fullscreen_mode);
    expect_request(true);
    Steps expected = {STEP_REGISTER_CLASS, STEP_SWITCH_DISPLAY, STEP_SWITCH_DESKTOP, STEP_HIDE_CURSOR};
    expected.insert(expected.end(), OPEN_WINDOWED.begin() + 1, OPEN_WINDOWED.end());
    EXPECT_EQ(steps(), expected);
    // The view is the desktop's, not the size asked for.
    EXPECT_EQ(scene_fake.last_width, 1280);
    EXPECT_EQ(scene_fake.last_height, 1024);

    virtual_window_clear_log();
    close_window();
    EXPECT_EQ(steps(), joined({STEP_RESTORE_DISPLAY, STEP_SHOW_CURSOR}, CLOSE_ALL));
}

// The question comes only when neither the mode nor the desktop full screen
// can be had (always so on Windows, whose desktop step is refused).
TEST_F(WindowTest, RefusedModeAndDesktopAcceptedGoesOnWindowedAndLeavesTheModeAloneAtClose) {
    virtual_window_fail(STEP_SWITCH_DISPLAY);
    virtual_window_fail(STEP_SWITCH_DESKTOP);
    answer({BOX_ANSWER_YES});
    ASSERT_TRUE(open(true));
    ASSERT_EQ(boxes().size(), 1u);
    expect_box(boxes()[0], FALLBACK_TEXT, "Dulm", BOX_YESNO | BOX_ICONEXCLAMATION);
    EXPECT_FALSE(fullscreen_mode);
    expect_request(false);  // the same client size, in a window
    Steps expected = {STEP_REGISTER_CLASS, STEP_SWITCH_DISPLAY, STEP_SWITCH_DESKTOP};
    expected.insert(expected.end(), OPEN_WINDOWED.begin() + 1, OPEN_WINDOWED.end());
    EXPECT_EQ(steps(), expected);  // no hidden cursor

    virtual_window_clear_log();
    close_window();
    EXPECT_EQ(steps(), CLOSE_ALL);
}

TEST_F(WindowTest, RefusedModeAndDesktopDeclinedEndsWithTheClassStillRegistered) {
    for (int declined : {BOX_ANSWER_NO, 2 /* cancel */, 0 /* no box */}) {
        SCOPED_TRACE(declined);
        SetUp();
        virtual_window_fail(STEP_SWITCH_DISPLAY);
        virtual_window_fail(STEP_SWITCH_DESKTOP);
        answer({declined});
        EXPECT_FALSE(open(true));
        ASSERT_EQ(boxes().size(), 2u);
        expect_box(boxes()[0], FALLBACK_TEXT, "Dulm", BOX_YESNO | BOX_ICONEXCLAMATION);
        expect_box(boxes()[1], "El programa se cerrara.", "ERROR", BOX_OK | BOX_ICONERROR);
        EXPECT_EQ(steps(), (Steps{STEP_REGISTER_CLASS, STEP_SWITCH_DISPLAY, STEP_SWITCH_DESKTOP}));
        EXPECT_EQ(scene_fake.init_calls, 0);
    }
}

// The view takes the drawable's pixel size (a high-density display here); where
// the platform scales points (Linux, the page) they follow its height at the
// open and at every size message, but in a drawable taller than 4:3 the height
// of the 4:3 view as wide, whose width the view keeps (a wider field of view);
// else (Windows) they are never touched and the view is always resize_view's.
TEST_F(WindowTest, PointsFollowTheViewsHeightWhereThePlatformScalesThem) {
    for (bool scales : {true, false}) {
        SCOPED_TRACE(scales);
        SetUp();
        virtual_window_set_scales_points(scales);
        virtual_window_set_view_size(640, 480);
        ASSERT_TRUE(open(false));
        EXPECT_EQ(scene_fake.last_width, 640);
        EXPECT_EQ(scene_fake.last_height, 480);
        EXPECT_EQ(scene_fake.scale_calls, scales ? 1 : 0);
        if (scales) {
            EXPECT_EQ(scene_fake.scale_height, 480);
            EXPECT_TRUE(scene_fake.first_scale_before_init);  // init_scene sets the lines from it
        }
        const struct {
            int height, scale_height;
            bool kept_width;
        } sizes[] = {{720, 720, false}, {721, 720, true}, {2880, 720, true}, {0, 0, false}};
        for (const auto& size : sizes) {
            SCOPED_TRACE(size.height);
            window_proc(nullptr, MESSAGE_SIZE, 0, (static_cast<intptr_t>(size.height) << 16) | 960);
            EXPECT_EQ(scene_fake.last_height, size.height);
            if (scales) {
                EXPECT_EQ(scene_fake.scale_height, size.scale_height);
            }
            EXPECT_EQ(scene_fake.kept_width, scales && size.kept_width);
        }
        EXPECT_EQ(scene_fake.scale_calls, scales ? 5 : 0);
        EXPECT_EQ(scene_fake.resize_calls, 5);
    }
}

TEST_F(WindowTest, FailedClassRegistrationShowsOneBoxAndReleasesNothing) {
    virtual_window_fail(STEP_REGISTER_CLASS);
    EXPECT_FALSE(open(true));
    ASSERT_EQ(boxes().size(), 1u);
    expect_box(boxes()[0], "Fallo al registrar la clase.", "ERROR", BOX_OK | BOX_ICONEXCLAMATION);
    EXPECT_EQ(steps(), Steps{STEP_REGISTER_CLASS});
}

// A failure from the window to the current context: everything taken is
// released first (mode and cursor back), then the box, then false.
TEST_F(WindowTest, SetUpFailuresReleaseWhatWasTakenBeforeTheirBox) {
    const struct {
        VirtualWindowStep step;
        const char* text;
        Steps releases;  // after the display and the cursor are back
    } cases[] = {
        {STEP_CREATE_WINDOW, "Error en la creacion de ventana.", {STEP_UNREGISTER_CLASS}},
        {STEP_GET_DEVICE, "No se puede crear contexto GL de dispositivo.",
         {STEP_DESTROY_WINDOW, STEP_UNREGISTER_CLASS}},
        {STEP_CHOOSE_PIXEL_FORMAT, "No se puede encontrar un formato de pixeles adecuado.",
         {STEP_RELEASE_DEVICE, STEP_DESTROY_WINDOW, STEP_UNREGISTER_CLASS}},
        {STEP_SET_PIXEL_FORMAT, "No se puede setear el formato de los pixeles.",
         {STEP_RELEASE_DEVICE, STEP_DESTROY_WINDOW, STEP_UNREGISTER_CLASS}},
        {STEP_CREATE_CONTEXT, "No se puede crear el contexto de render GL.",
         {STEP_RELEASE_DEVICE, STEP_DESTROY_WINDOW, STEP_UNREGISTER_CLASS}},
        {STEP_MAKE_CURRENT, "No se puede activar el contexto de render GL", CLOSE_ALL},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.text);
        SetUp();
        virtual_window_fail(row.step);
        EXPECT_FALSE(open(true));
        ASSERT_EQ(boxes().size(), 1u);
        expect_box(boxes()[0], row.text, "ERROR", BOX_OK | BOX_ICONEXCLAMATION);
        EXPECT_EQ(scene_fake.init_calls, 0);

        const VirtualWindowCall* calls = nullptr;
        const int count = virtual_window_calls(&calls);
        const Steps all = steps();
        const auto failed = std::find(all.begin(), all.end(), row.step);
        ASSERT_NE(failed, all.end());
        EXPECT_EQ(Steps(failed + 1, all.end()), joined({STEP_RESTORE_DISPLAY, STEP_SHOW_CURSOR}, row.releases));
        EXPECT_EQ(calls[count - 1].boxes_before, 0);  // the box comes after the last release
    }
}

TEST_F(WindowTest, EveryFailedReleaseIsReportedAndTheRestStillRun) {
    const struct {
        VirtualWindowStep step;
        const char* text;
    } releases[] = {
        {STEP_RELEASE_CURRENT, "Fallo en la Liberacion de DC y RC."},
        {STEP_DELETE_CONTEXT, "Fallo en la liberacion del contexto de render."},
        {STEP_RELEASE_DEVICE, "Fallo en la liberacion del contexto del dispositivo"},
        {STEP_DESTROY_WINDOW, "No se puede liberar hWnd."},
        {STEP_UNREGISTER_CLASS, "No se puede des-registrar clase."},
    };
    // One at a time, then all together.
    for (const auto& row : releases) {
        SCOPED_TRACE(row.text);
        SetUp();
        ASSERT_TRUE(open(false));
        virtual_window_clear_log();
        virtual_window_fail(row.step);
        close_window();
        EXPECT_EQ(steps(), CLOSE_ALL);
        ASSERT_EQ(boxes().size(), 1u);
        expect_box(boxes()[0], row.text, "SHUTDOWN ERROR", BOX_OK | BOX_ICONINFORMATION);
    }
    SetUp();
    ASSERT_TRUE(open(false));
    virtual_window_clear_log();
    for (const auto& row : releases) virtual_window_fail(row.step);
    close_window();
    EXPECT_EQ(steps(), CLOSE_ALL);
    ASSERT_EQ(boxes().size(), 5u);
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(std::string(boxes()[i].text), releases[i].text);
}

TEST_F(WindowTest, CloseWithNothingHeldOnlyUnregistersTheClass) {
    close_window();
    EXPECT_EQ(steps(), Steps{STEP_UNREGISTER_CLASS});
    EXPECT_TRUE(boxes().empty());
}
}  // namespace
