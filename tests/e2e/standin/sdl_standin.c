/* A stand-in for the Linux intro that proves the end-to-end harness under
 * Xvfb: the same questions and boxes (SDL's own), the same command line, a
 * window with the intro's title painted in the scene's colours (dark blue,
 * black bands top and bottom, white dots flashing in the caption rows), all
 * scaled with the window's height over 240, the song box for a --song file
 * that cannot be read, Escape and close. Yes takes a
 * 320 x 240 mode where the display lists one, else desktop full screen over
 * the display's bounds; the question's fallback comes when those cannot be
 * read. Built by scripts/stages/90-e2e.sh only for E2E_STANDIN=1. Main thread
 * only. */
#include <SDL.h>
#include <stdio.h>
#include <string.h>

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

static int usage(FILE* stream, int code) {
    fprintf(stream, "usage: intro [--fullscreen | --window] [--size WxH] [--song FILE] [--help]\n");
    return code;
}

/* A rectangle of the 320 x 240 picture in a view of w x h: rows scaled by h / 240, columns alike about the centre. */
static SDL_Rect scaled(int x, int y, int rw, int rh, int w, int h) {
    const float s = h / 240.0f;
    SDL_Rect rect = {(int)(w / 2 + (x - 160) * s), (int)(y * s), (int)(rw * s + 0.5f), (int)(rh * s + 0.5f)};
    return rect;
}

int main(int argc, char** argv) {
    int ask_fullscreen = 1, fullscreen = 1, width = 320, height = 240;
    const char* song = NULL;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--help") == 0) return usage(stdout, 0);
        if (strcmp(argv[i], "--fullscreen") == 0 || strcmp(argv[i], "--window") == 0) {
            const int wanted = argv[i][2] == 'f';
            if (!ask_fullscreen && wanted != fullscreen) return usage(stderr, 2);
            ask_fullscreen = 0;
            fullscreen = wanted;
        } else if (strcmp(argv[i], "--size") == 0 && i + 1 < argc) {
            char end = 0;
            if (sscanf(argv[++i], "%dx%d%c", &width, &height, &end) != 2 || width <= 0 || height <= 0)
                return usage(stderr, 2);
        } else if (strcmp(argv[i], "--song") == 0 && i + 1 < argc) {
            song = argv[++i];
        } else {
            return usage(stderr, 2);
        }
    }
    SDL_Init(SDL_INIT_VIDEO);
    if (ask_fullscreen) fullscreen = ask("FullScreen?", "Dulm // Wendrago k-trimbo*", 1) != 7;
    /* A song file that cannot be read gets the song box, then silence. */
    if (song) {
        FILE* file = fopen(song, "rb");
        if (file) fclose(file);
        else ask("Se jodio la cancion.", "Sonabrix", 0);
    }
    Uint32 flags = 0;
    SDL_Rect place = {0, 0, width, height};
    if (fullscreen) {
        int found = 0;
        for (int i = 0; i < SDL_GetNumDisplayModes(0); i++) {
            SDL_DisplayMode mode;
            if (SDL_GetDisplayMode(0, i, &mode) == 0 && mode.w == 320 && mode.h == 240) found = 1;
        }
        flags = SDL_WINDOW_FULLSCREEN;
        if (!found) {
            flags = SDL_WINDOW_FULLSCREEN_DESKTOP;
            if (SDL_GetDisplayBounds(0, &place) != 0) {
                if (ask("El modo de resoulucion pedido en FullScreen no es soportado\npor tu placa de video. Usar modo ventana?",
                        "Dulm", 1) != 6) {
                    ask("El programa se cerrara.", "ERROR", 0);
                    SDL_Quit();
                    return 0;
                }
                flags = 0;
                place = (SDL_Rect){0, 0, width, height};
            }
        }
    }
    SDL_Window* window = SDL_CreateWindow("Dulm Wendrago k-trimbo*", place.x, place.y, place.w, place.h, flags);
    SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    for (;;) {
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
            if (event.type == SDL_QUIT) goto done;
        }
        if (SDL_GetKeyboardState(NULL)[SDL_SCANCODE_ESCAPE]) break;
        int w = 0, h = 0;
        SDL_GetRendererOutputSize(renderer, &w, &h);
        SDL_SetRenderDrawColor(renderer, 0, 0, 77, 255);
        SDL_RenderClear(renderer);
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_Rect top = scaled(-1000, 0, 2320, 33, w, h), bottom = scaled(-1000, 200, 2320, 40, w, h);
        SDL_RenderFillRect(renderer, &top);
        SDL_RenderFillRect(renderer, &bottom);
        SDL_SetRenderDrawColor(renderer, 255, 255, 255, 255);
        /* Flashes like a caption, one song row on, one off; dots 1.72 pixels at 320 x 240. */
        if ((SDL_GetTicks() / 173) % 2 == 0)
            for (int x = 180; x < 280; x += 3)
                for (int y = 44; y < 64; y += 4) {
                    SDL_Rect dot = scaled(x, y, 1, 1, w, h);
                    /* Larger, the smooth dot's part at full white, as the intro's. */
                    if (h > 240) dot.w = dot.h = (int)(1.72f * h / 240.0f - 0.5f);
                    SDL_RenderFillRect(renderer, &dot);
                }
        SDL_RenderPresent(renderer);
        SDL_Delay(10);
    }
done:
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
