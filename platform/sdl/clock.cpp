// Performance counter from SDL. Any thread.
#include <SDL.h>

#include "platform/clock.h"

int64_t platform_counter_frequency() { return static_cast<int64_t>(SDL_GetPerformanceFrequency()); }
int64_t platform_counter_now() { return static_cast<int64_t>(SDL_GetPerformanceCounter()); }
