// What the SDL sound device tells the Linux shell beyond audio/device.h:
// whether its stop left a thread of SDL's audio running (a device that would
// not close). SDL must then not be shut down, as that would wait for the
// device again; the process's end takes it. Main thread.
#pragma once

// True once audio_device_reset or audio_device_close gave up waiting for SDL.
bool sdl_audio_left_running();
