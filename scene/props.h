// The scene's props: swaying floor, additive box, pulsing grid, wire sphere
// and letterbox bars, each one layer of the frame animated from scene_time.
// Main thread.
#pragma once

struct GLUquadric;

// Created by make_sphere_quadric and kept for the life of the process; null
// when GLU could not make one, and then the sphere layer draws nothing.
extern GLUquadric* sphere_quadric;

void make_sphere_quadric();
// Leaves blending off and depth testing on.
void draw_floor();
// Sets the blend function (GL_SRC_ALPHA, GL_ONE), the only place that does;
// leaves blending on and depth testing off.
void draw_cube();
// Draws relative to the caller's matrix and restores it; expects blending on
// and depth testing off, leaves blending off and depth testing on.
void draw_grid();
// Depth-tested black wire sphere; expects depth testing on, blending off.
void draw_sphere();
// The two black bars, drawn last; expects depth testing on, blending off.
void draw_letterbox();
