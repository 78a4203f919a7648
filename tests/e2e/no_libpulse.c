/* Preloaded into the Linux intro: PulseAudio's client library cannot be
 * loaded at run time (dlopen of any libpulse fails), as on a system without
 * it; what is linked already stays (Debian's SDL links libpulse itself). */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stddef.h>
#include <string.h>

void* dlopen(const char* file, int mode) {
    static void* (*real_dlopen)(const char*, int);
    if (file && strstr(file, "libpulse.so")) return NULL;
    if (!real_dlopen) {
        void* found = dlsym(RTLD_NEXT, "dlopen");
        memcpy(&real_dlopen, &found, sizeof found); /* the object pointer is the function's address */
    }
    return real_dlopen(file, mode);
}
