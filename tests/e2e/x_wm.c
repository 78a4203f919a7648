/* Does to an X window what a window manager does when the user minimises it,
 * restores it or clicks it, and what happens when the user clicks another
 * program's window; the end-to-end checks run no window manager. Minimising
 * sets the window's ICCCM state to iconic and its EWMH state to hidden but
 * leaves it mapped, so the last frame it drew stays on the screen for a
 * screenshot. Focusing sets the input focus and sends WM_TAKE_FOCUS to a
 * window that asks for it (Wine's windows do, and take activation only from
 * it). "away" maps a small window of its own in the screen's bottom right
 * corner, gives it the focus and keeps it for SECONDS.
 * Usage: x_wm WINDOW-ID iconify|normal|focus
 *        x_wm away SECONDS */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

enum { NORMAL_STATE = 1, ICONIC_STATE = 3 };

static long wm_state(Display* display, Window window, Atom state_atom) {
    Atom type;
    int format;
    unsigned long count, left;
    unsigned char* data = NULL;
    long state = 0;  /* withdrawn: no manager has taken the window yet */
    if (XGetWindowProperty(display, window, state_atom, 0, 2, False, state_atom, &type, &format, &count, &left,
                           &data) == Success &&
        data && count >= 1 && format == 32)
        state = ((long*)data)[0];
    if (data) XFree(data);
    return state;
}

static void set_state(Display* display, Window window, long state) {
    const Atom state_atom = XInternAtom(display, "WM_STATE", False);
    const Atom net_state = XInternAtom(display, "_NET_WM_STATE", False);
    const Atom hidden = XInternAtom(display, "_NET_WM_STATE_HIDDEN", False);
    if (state == ICONIC_STATE && wm_state(display, window, state_atom) != NORMAL_STATE) {
        /* A manager puts a window it takes into the normal state first; a
         * client reads the property when it sees it change, so give it time
         * to see that one on its own. */
        set_state(display, window, NORMAL_STATE);
        const struct timespec pause = {0, 300 * 1000 * 1000};
        nanosleep(&pause, NULL);
    }
    long data[2] = {state, None};
    XChangeProperty(display, window, state_atom, state_atom, 32, PropModeReplace, (unsigned char*)data, 2);
    if (state == ICONIC_STATE)
        XChangeProperty(display, window, net_state, XA_ATOM, 32, PropModeReplace, (unsigned char*)&hidden, 1);
    else
        XDeleteProperty(display, window, net_state);
    XSync(display, False);
}

static int asks_for(Display* display, Window window, Atom protocol) {
    Atom* protocols = NULL;
    int count = 0, found = 0;
    if (XGetWMProtocols(display, window, &protocols, &count)) {
        for (int i = 0; i < count; i++) found |= protocols[i] == protocol;
        XFree(protocols);
    }
    return found;
}

static void focus(Display* display, Window window) {
    XSetInputFocus(display, window, RevertToPointerRoot, CurrentTime);
    const Atom take_focus = XInternAtom(display, "WM_TAKE_FOCUS", False);
    if (asks_for(display, window, take_focus)) {
        XEvent event;
        memset(&event, 0, sizeof event);
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = (long)take_focus;
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, window, False, NoEventMask, &event);
    }
    XSync(display, False);
}

/* Another program's window holding the focus for a while. */
static void away(Display* display, double seconds) {
    const int screen = DefaultScreen(display);
    const int size = 40;
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), DisplayWidth(display, screen) - size,
                                              DisplayHeight(display, screen) - size, size, size, 0,
                                              BlackPixel(display, screen), WhitePixel(display, screen));
    XStoreName(display, window, "e2e elsewhere");
    XSelectInput(display, window, StructureNotifyMask);
    XMapWindow(display, window);
    XEvent event;
    do XNextEvent(display, &event);
    while (event.type != MapNotify);
    XSetInputFocus(display, window, RevertToPointerRoot, CurrentTime);
    XSync(display, False);
    const struct timespec pause = {(time_t)seconds, (long)((seconds - (time_t)seconds) * 1e9)};
    nanosleep(&pause, NULL);
    XDestroyWindow(display, window);
    XSync(display, False);
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: x_wm WINDOW-ID iconify|normal|focus\n       x_wm away SECONDS\n");
        return 2;
    }
    Display* display = XOpenDisplay(NULL);
    if (!display) {
        fprintf(stderr, "x_wm: no display\n");
        return 1;
    }
    int status = 0;
    if (strcmp(argv[1], "away") == 0) {
        away(display, atof(argv[2]));
        XCloseDisplay(display);
        return 0;
    }
    const Window window = (Window)strtoul(argv[1], NULL, 0);
    const char* command = argv[2];
    if (strcmp(command, "iconify") == 0) {
        set_state(display, window, ICONIC_STATE);
    } else if (strcmp(command, "normal") == 0) {
        set_state(display, window, NORMAL_STATE);
    } else if (strcmp(command, "focus") == 0) {
        focus(display, window);
    } else {
        fprintf(stderr, "x_wm: unknown command %s\n", command);
        status = 2;
    }
    XCloseDisplay(display);
    return status;
}
