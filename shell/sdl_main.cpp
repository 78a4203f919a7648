// The entry of the Linux intro. Main thread.
#include <SDL.h>

#include "audio/song_startup.h"
#include "shell/main_loop.h"

int main(int, char**) {
    const int code = run_intro();
    // The feeder thread has to be gone before SDL closes the audio device.
    stop_song();
    SDL_Quit();
    return code;
}
