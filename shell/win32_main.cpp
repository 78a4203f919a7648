// The entry of intro.exe. Main thread.
#include <windows.h>

#include "shell/main_loop.h"

// The four arguments are not used: the window takes its instance handle itself.
int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) { return run_intro(); }
