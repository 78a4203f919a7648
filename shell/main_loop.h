// The intro from the first question to the exit code: ask, open, run the
// message and frame loop, close. Main thread.
#pragma once
#include "shell/options.h"

// Asks "FullScreen?" unless the options answer it and opens the window at
// their size. Returns the exit code: the wparam of the last message taken (0
// after a close), or 0 when the window could not be opened.
int run_intro(const IntroOptions* options);

// Run right after each buffer swap when set (the Linux intro's sync trace);
// null unless an entry sets it before run_intro.
extern void (*frame_shown_hook)();
