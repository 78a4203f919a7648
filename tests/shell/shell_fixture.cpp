// The fakes and the fixture of the shell's tests. Main thread.
#include "tests/shell/shell_fixture.h"

#include <cstring>

#include "scene/frame.h"
#include "shell/view.h"
#include "shell/window.h"
#include "shell/window_proc.h"

// Takes the place of the scene and the view at link time, so that the shell runs without drawing.
// The fakes write their calls to scene_fake, some with the number of window steps logged so far,
// which lets a test tell what came before what. SetUp clears this record along with the shell's
// globals and the virtual platform.
SceneFake scene_fake;

namespace {
int logged_steps() {
    const VirtualWindowCall* calls = nullptr;
    // The call list is asked for only because the count comes with it.
    return virtual_window_calls(&calls);
}
}  // namespace

void init_scene() {
    ++scene_fake.init_calls;
    scene_fake.init_after_steps = logged_steps();
}

void draw_frame() { ++scene_fake.frames; }

void scene_scale_to_view(int view_height) {
    // Only the first call decides the flag: true if init_scene had not run by then.
    if (++scene_fake.scale_calls == 1) scene_fake.first_scale_before_init = scene_fake.init_calls == 0;
    scene_fake.scale_height = view_height;
}

namespace {
void record_view(int width, int height, bool kept_width) {
    ++scene_fake.resize_calls;
    scene_fake.resize_after_steps = logged_steps();
    scene_fake.last_width = width;
    scene_fake.last_height = height;
    scene_fake.kept_width = kept_width;
}
}  // namespace

void resize_view(int width, int height) { record_view(width, height, false); }
void resize_view_keeping_width(int width, int height) { record_view(width, height, true); }

void ShellTest::SetUp() {
    scene_fake = SceneFake{};
    std::memset(key_down, 0, sizeof(key_down));
    // Active is the state in which the loop draws, so a test need not send an activation first.
    app_active = true;
    fullscreen_mode = false;
    virtual_window_reset();
    virtual_boxes_reset();
}

std::vector<VirtualWindowStep> ShellTest::steps() {
    const VirtualWindowCall* calls = nullptr;
    const int count = virtual_window_calls(&calls);
    std::vector<VirtualWindowStep> result;
    for (int i = 0; i < count; ++i) result.push_back(calls[i].step);
    return result;
}

std::vector<VirtualBoxRecord> ShellTest::boxes() {
    const VirtualBoxRecord* records = nullptr;
    const int count = virtual_boxes_shown(&records);
    // A count of 0 gives an empty vector, even from a null pointer.
    return std::vector<VirtualBoxRecord>(records, records + count);
}

void ShellTest::answer(std::initializer_list<int> answers) {
    const std::vector<int> list(answers);
    virtual_boxes_script(list.data(), static_cast<int>(list.size()));
}
