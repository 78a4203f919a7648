// The OpenGL 1.1 and GLU headers as each system spells them (Windows needs
// its own header first). Main thread: GL is only ever called there.
#pragma once
#ifdef _WIN32
#include <windows.h>
#endif
#include <GL/gl.h>
#include <GL/glu.h>
