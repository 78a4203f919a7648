// The process-wide voice table and its reset. Main thread at playback start.
#include "voices/voice_table.h"

#include <cstring>

Voice voice_table[VOICE_COUNT];

void voice_table_reset() {
    std::memset(voice_table, 0, sizeof voice_table);
    for (int i = 0; i < VOICE_COUNT; ++i) {
        voice_table[i].index = i;
        voice_table[i].step = 1;
    }
}
