// The intro from the first question to the exit code: ask, open, run the
// message and frame loop, close. Main thread.
#pragma once

// Returns the exit code: the wparam of the last message taken (0 after a
// close), or 0 when the window could not be opened.
int run_intro();
