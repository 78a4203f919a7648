// The song start-up's choice of a song file in place of the resource. Main
// thread, before start_song.
#include "audio/song_startup.h"
#include "song/file_source.h"

void use_song_file(const char* path) {
    start_song_from_file = path != nullptr;
    if (path) file_source_register(path);
}
