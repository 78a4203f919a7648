// The scroller layer. Main thread.
#include "scene/scroller.h"

#include "scene/gl.h"
#include "scene/scene_clock.h"
#include "scene/text.h"

// Starts 300 units right of the centre at depth -115 and moves 30 units a
// second to the left, never wrapping.
void draw_scroller() {
    glTranslatef(300.0f - 30.0f * scene_time, -32.0f, -115.0f);
    draw_text(scroll_text);
}
