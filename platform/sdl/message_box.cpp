// Message boxes from SDL, with the answers of the system's boxes. Main thread.
#include <SDL.h>

#include "platform/message_box.h"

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
    int answer = 0;
    if (SDL_ShowMessageBox(&data, &answer) != 0 || answer <= 0) {
        // No box could be shown (no display): say it on stderr, take the safe answer.
        SDL_Log("%s: %s", caption, text);
        return yes_no ? BOX_ANSWER_NO : BOX_ANSWER_OK;
    }
    return answer;
}
