// The entry of intro.exe. Main thread.
//
// The program starts at intro_start, not in the C runtime's start-up code,
// which it does not need (no command line, no thread-local data) and which
// would take about 10 KB of the size budget. intro_start runs any global
// constructors itself, as that code would.
#include <windows.h>

#include "shell/main_loop.h"

// Laid out by the linker: -1, the constructors, then a null entry.
extern "C" void (*__CTOR_LIST__[])();

// The four arguments are not used: the window takes its instance handle itself.
int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    const IntroOptions options = INTRO_DEFAULTS;
    return run_intro(&options);
}

extern "C" void intro_start() {
    size_t count = 0;
    while (__CTOR_LIST__[count + 1]) ++count;
    for (; count > 0; --count) __CTOR_LIST__[count]();  // last first, as the runtime runs them
    ExitProcess(static_cast<UINT>(WinMain(nullptr, nullptr, nullptr, SW_SHOWDEFAULT)));
}
