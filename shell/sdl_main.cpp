// The entry of the Linux intro. Main thread.
#include <SDL.h>

#include "shell/main_loop.h"

int main(int, char**) {
    const int code = run_intro();
    SDL_Quit();
    return code;
}
