// The GL 1.1 subset of the page (gl11.cpp, glu.cpp) over WebGL
// (webgl_draw.cpp): what the window steps call around it. Main thread, with
// the WebGL context current.
#pragma once

// Compiles the shaders and makes the buffers; false when WebGL refuses.
bool gl_web_open();
// Draws what is still gathered (before the frame is shown).
void gl_web_flush();
// Releases the shaders and buffers.
void gl_web_close();
