// The page around the canvas as the web platform's C++ sees it: the calls
// into platform/web/web_page.js. The browser's main thread, like all of the
// page. The calls marked "waits" return only after the browser has run other
// events (the program's stack is put aside meanwhile), so they may be made
// only from the program's main path, never from an event callback.
#pragma once
#include <cstdint>

extern "C" {
// Shows a box in the page (caption, text with line breaks, an OK button or
// Yes and No) and waits for a click. Returns 1 for OK or Yes, 0 for No.
int web_page_box(const char* text, const char* caption, int yes_no, int icon);
// Asks the browser to take the canvas (and the end control) full screen and waits for its answer;
// 1 when the canvas is full screen.
int web_page_fullscreen_enter();
// Leaves full screen when the page holds it.
void web_page_fullscreen_leave();
// Shows (1) or hides (0) the end control over the picture; it stays
// reachable by keyboard and screen reader while the intro runs.
void web_page_end_control(int shown);
// Waits for the browser's next animation frame.
void web_page_frame_wait();
// The page's state (the data-state of its body, for scripts that drive it)
// and the line of text under the canvas.
void web_page_set_state(const char* state, const char* text);
// A notice added to the status line while the state lasts, of one kind
// (WEB_NOTICE_*); null or "" takes it down.
enum { WEB_NOTICE_PICTURE = 0, WEB_NOTICE_SOUND = 1 };
void web_page_notice(int kind, const char* text);
// Holds the screen awake (navigator.wakeLock, where the browser has it) or
// lets it go; asked for again when a hidden page shows while it is wanted.
void web_page_wake_lock(int on);
// Copies the value of `name` in the page address's query into buffer
// (NUL-terminated, cut to size); 1 when the query has it.
int web_page_query(const char* name, char* buffer, int size);
// A warning on the browser's console.
void web_page_warn(const char* text);
}
