// Stand-ins: no song plays, so the heard row is always 0. Main thread.
#include "scene/audio_stub.h"

int32_t heard_row(Song*) { return 0; }
void start_song() {}
