// The song start-up and the matching stop at exit. Main thread.
#include "audio/song_startup.h"

#include "audio/output_engine.h"
#include "sequencer/tick_sequencer.h"
#include "song/song.h"
#include "song/song_file.h"
#include "song/xm_loader.h"

// Only assigns pointers, so start_song may repeat it after a tool has called it.
void bind_song_player() {
    song_player_binding.tick = play_tick;
    song_player_binding.stop = playback_stop;
    song_player_binding.busy = playback_busy;
}

bool start_song_driven = false;

bool start_song_from_file = false;

void start_song() {
    bind_song_player();
    if (!start_song_from_file)
        set_file_callbacks(resource_open, resource_close, resource_read, resource_seek, resource_tell);
    // Reads through the callbacks registered by now, so it must follow the choice above and come
    // before current_song is played.
    load_song();
    if (start_song_driven)
        playback_start_driven(current_song);
    else
        playback_start(current_song);
}

void stop_song() {
    if (output_engine.ring.song) playback_stop(output_engine.ring.song);
}
