// Message boxes from SDL, with the answers of the system's boxes. Main thread.
#include <SDL.h>

#include <cstdio>
#include <cstdlib>

#include "platform/message_box.h"

namespace {

constexpr int BOX_RETRIES = 2;
constexpr Uint32 BOX_RETRY_MS = 200;

bool has_display() {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 && *x11) || (wayland && *wayland);
}

}  // namespace

int platform_message_box(const char* text, const char* caption, uint32_t style) {
    const bool yes_no = (style & 0xF) == BOX_YESNO;
    Uint32 flags = SDL_MESSAGEBOX_INFORMATION;
    const uint32_t icon = style & 0xF0;
    if (icon == BOX_ICONERROR) flags = SDL_MESSAGEBOX_ERROR;
    else if (icon == BOX_ICONEXCLAMATION) flags = SDL_MESSAGEBOX_WARNING;
    const SDL_MessageBoxButtonData ok[] = {
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, BOX_ANSWER_OK, "OK"}};
    const SDL_MessageBoxButtonData yes_and_no[] = {
        {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, BOX_ANSWER_NO, "No"},
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, BOX_ANSWER_YES, "Yes"}};
    SDL_MessageBoxData data{};
    data.flags = flags;
    data.title = caption;
    data.message = text;
    data.numbuttons = yes_no ? 2 : 1;
    data.buttons = yes_no ? yes_and_no : ok;
    const int safe_answer = yes_no ? BOX_ANSWER_NO : BOX_ANSWER_OK;
    const char* safe_name = yes_no ? "No" : "OK";
    int answer = 0;
    // With every core busy the X11 box once failed to come up in the
    // end-to-end checks; where a display is there it is tried again twice,
    // a moment apart, before the safe answer is taken.
    const bool display = has_display();
    int shown = SDL_ShowMessageBox(&data, &answer);
    for (int retry = 0; shown != 0 && display && retry < BOX_RETRIES; ++retry) {
        SDL_Delay(BOX_RETRY_MS);
        shown = SDL_ShowMessageBox(&data, &answer);
    }
    if (shown != 0) {
        // SDL's own error names the last way it tried (zenity), whatever kept
        // the X11 box from coming up, so the reason is told in our words and
        // SDL's comes last, for the record.
        if (display)
            std::fprintf(stderr,
                         "intro: could not show the message box \"%s\" (SDL could not draw it on this display; on "
                         "X11 it needs the X core fonts, Debian package xfonts-base; SDL said: %s); answering %s\n",
                         text, SDL_GetError(), safe_name);
        else
            std::fprintf(stderr, "intro: could not show the message box \"%s\" (no display); answering %s\n", text,
                         safe_name);
        return safe_answer;
    }
    if (answer <= 0) {
        std::fprintf(stderr, "intro: the message box \"%s\" was closed without an answer; answering %s\n", text,
                     safe_name);
        return safe_answer;
    }
    return answer;
}
