// Whether the Linux intro has a display to show itself on. Main thread,
// before the window is opened.
#pragma once

// Null when SDL's video comes up on a driver that shows something, or when
// SDL_VIDEODRIVER names a driver (SDL's offscreen and dummy ones too: asked
// for by name, they are wanted). Otherwise why not: SDL's video does not come
// up at all, or only on its offscreen or dummy driver, which no one sees
// (DISPLAY and WAYLAND_DISPLAY unset, as over ssh or in a service). Where
// there is a display SDL's video stays up (the window's start and end then
// only count it up and down; SDL_Quit ends it), else it is down again.
const char* sdl_display_missing();
