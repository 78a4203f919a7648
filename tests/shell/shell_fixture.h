// Fakes of the scene (set-up, frame, point scale) and the view for the shell's tests, and a fixture that
// puts the shell, the virtual window and the scripted boxes back to their
// start state. Main thread.
#pragma once
#include <gtest/gtest.h>

#include <vector>

#include "platform/message_box.h"
#include "platform/virtual/virtual.h"
#include "platform/virtual/virtual_window.h"

// What the fake init_scene, draw_frame and resize_view saw.
struct SceneFake {
    int init_calls;
    int init_after_steps;  // window steps logged when init_scene ran
    int frames;
    int resize_calls;
    int resize_after_steps;
    int last_width;
    int last_height;
    bool kept_width;  // the last view was resize_view_keeping_width's
    int scale_calls;
    int scale_height;  // the last height given to scene_scale_to_view
    bool first_scale_before_init;
};
extern SceneFake scene_fake;

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override;
    // The window steps logged so far, in order.
    static std::vector<VirtualWindowStep> steps();
    static std::vector<VirtualBoxRecord> boxes();
    static void answer(std::initializer_list<int> answers);
};
