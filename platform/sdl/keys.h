// The SDL key code to virtual-key code table of the Linux shell. Pure; any
// thread.
#pragma once
#include <cstdint>

// The system's virtual-key code for an SDL key code (SDLK_*), or 0 for a key
// the table does not know.
int sdl_virtual_key(int32_t sdl_key);
