// The quit message of the message queues that the system does not keep
// itself (the SDL and the virtual windows): posted, then taken before any
// other message. Main thread.
#pragma once
#include "platform/window.h"

struct PostedQuit {
    bool posted;
    int code;
};

inline void posted_quit_put(PostedQuit* quit, int code) {
    quit->posted = true;
    quit->code = code;
}

// true, with the quit message, when one was posted since the last take.
inline bool posted_quit_take(PostedQuit* quit, WindowMessage* message) {
    if (!quit->posted) return false;
    quit->posted = false;
    *message = WindowMessage{nullptr, MESSAGE_QUIT, static_cast<uintptr_t>(quit->code), 0};
    return true;
}
