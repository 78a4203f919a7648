// Stand-ins for the output engine's heard-row query and the song start-up
// until those land in audio/. Main thread.
#pragma once
#include <cstdint>

struct Song;
int32_t heard_row(Song* song);
void start_song();
