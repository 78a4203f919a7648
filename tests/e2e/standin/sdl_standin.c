/* A stand-in for the Linux intro that proves the end-to-end harness under
 * Xvfb: the same questions and boxes (SDL's own), a 320 x 240 window with the
 * intro's title painted in the scene's colours (dark blue, black bands top and
 * bottom, white dots flashing in the caption rows), Escape and close. Full screen is
 * refused unless the display lists a 320 x 240 mode. Built by
 * scripts/stages/90-e2e.sh only for E2E_STANDIN=1. Main thread only. */
#include <SDL.h>

static int ask(const char* text, const char* caption, int yes_no) {
    const SDL_MessageBoxButtonData ok[] = {{SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 1, "OK"}};
    const SDL_MessageBoxButtonData yes_and_no[] = {{SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 7, "No"},
                                                  {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 6, "Yes"}};
    SDL_MessageBoxData data = {SDL_MESSAGEBOX_INFORMATION, NULL, caption, text, yes_no ? 2 : 1,
                               yes_no ? yes_and_no : ok, NULL};
    int answer = 0;
    SDL_ShowMessageBox(&data, &answer);
    return answer;
}

int main(int argc, char** argv) {
    (void)argc; (void)argv;
    SDL_Init(SDL_INIT_VIDEO);
    int fullscreen = ask("FullScreen?", "Dulm // Wendrago k-trimbo*", 1) != 7;
    if (fullscreen) {
        int found = 0;
        for (int i = 0; i < SDL_GetNumDisplayModes(0); i++) {
            SDL_DisplayMode mode;
            if (SDL_GetDisplayMode(0, i, &mode) == 0 && mode.w == 320 && mode.h == 240) found = 1;
        }
        if (!found) {
            if (ask("El modo de resoulucion pedido en FullScreen no es soportado\npor tu placa de video. Usar modo ventana?",
                    "Dulm", 1) != 6) {
                ask("El programa se cerrara.", "ERROR", 0);
                SDL_Quit();
                return 0;
            }
            fullscreen = 0;
        }
    }
    SDL_Window* window = SDL_CreateWindow("Dulm Wendrago k-trimbo*", 0, 0, 320, 240,
                                          fullscreen ? SDL_WINDOW_FULLSCREEN : 0);
    SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    for (;;) {
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
            if (event.type == SDL_QUIT) goto done;
        }
        if (SDL_GetKeyboardState(NULL)[SDL_SCANCODE_ESCAPE]) break;
        SDL_SetRenderDrawColor(renderer, 0, 0, 77, 255);
        SDL_RenderClear(renderer);
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_Rect top = {0, 0, 320, 33}, bottom = {0, 200, 320, 40};
        SDL_RenderFillRect(renderer, &top);
        SDL_RenderFillRect(renderer, &bottom);
        SDL_SetRenderDrawColor(renderer, 255, 255, 255, 255);
        if ((SDL_GetTicks() / 173) % 2 == 0)  /* flashes like a caption, one song row on, one off */
            for (int x = 180; x < 280; x += 3)
                for (int y = 44; y < 64; y += 4) SDL_RenderDrawPoint(renderer, x, y);
        SDL_RenderPresent(renderer);
        SDL_Delay(10);
    }
done:
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
