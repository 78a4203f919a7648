// Whether the Linux intro has a display to show itself on. Main thread,
// before the window is opened.
#pragma once

// Null when SDL's video comes up on a driver that shows something, or when
// SDL_VIDEODRIVER names a driver (SDL's offscreen and dummy ones too: asked
// for by name, they are wanted). Otherwise why not: SDL's video does not come
// up at all, or only on its offscreen or dummy driver, which no one sees
// (DISPLAY and WAYLAND_DISPLAY unset, as over ssh or in a service). SDL's
// video is down again either way.
const char* sdl_display_missing();
