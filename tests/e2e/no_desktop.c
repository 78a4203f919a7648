/* Stands in for a display whose desktop size SDL cannot tell, where the Linux
 * intro has no desktop full screen to offer: preloaded (LD_PRELOAD) into the
 * intro, or its stand-in, by the end-to-end checks of the windowed fallback.
 * It replaces the program's own call only; SDL's calls inside its library do
 * not pass through here. */
int SDL_GetDisplayBounds(int display, void* rect);

int SDL_GetDisplayBounds(int display, void* rect) {
    (void)display;
    (void)rect;
    return -1;
}
