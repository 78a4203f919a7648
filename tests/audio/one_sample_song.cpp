// Songs of one sample for the audio tests. One thread.
#include "tests/audio/one_sample_song.h"

#include "audio/song_startup.h"
#include "song/memory_source.h"
#include "song/song.h"
#include "song/xm_loader.h"

XmSong one_sample_song(const XmSample& sample, uint16_t channels, uint16_t tempo, uint16_t rows) {
    XmSong song;
    song.channel_count = channels;
    song.tempo = tempo;
    XmPattern pattern = xm_empty_pattern(rows);
    pattern.cells.resize(size_t{rows} * channels);
    song.patterns.push_back(pattern);
    song.instruments.push_back(xm_one_sample_instrument(sample));
    return song;
}

XmCell& song_cell(XmSong* song, uint16_t row, uint16_t channel) {
    return song->patterns[0].cells[size_t{row} * song->channel_count + channel];
}

bool render_song_bytes(const std::vector<uint8_t>& bytes, const RenderRequest& request, RenderSink sink,
                       void* context, RenderResult* result) {
    bind_song_player();
    Song* song = memory_source_load(bytes.data(), static_cast<int32_t>(bytes.size()));
    if (!song) return false;
    const RenderResult rendered = render_song(song, &request, sink, nullptr, context);
    if (result) *result = rendered;
    song_free(song);
    return true;
}
