// The GL 1.1 subset of the page (gl11.cpp, glu.cpp) over WebGL
// (webgl_draw.cpp): what the window steps call around it. Main thread, with
// the WebGL context current.
#pragma once

// Compiles the shaders and makes the buffers; false when WebGL refuses.
bool gl_web_open();
// Draws what is still gathered (before the frame is shown).
void gl_web_flush();
// Makes the shaders and buffers again in a context the browser gave back
// after taking it away, with the viewport as it was; the GL state the scene
// set (matrices, colours, enables) is kept. false when WebGL refuses.
bool gl_web_restore();
// Releases the shaders and buffers.
void gl_web_close();
