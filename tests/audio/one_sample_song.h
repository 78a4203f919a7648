// Songs of one instrument with one sample, for the audio tests and the
// mixer's benchmark: one pattern of empty cells to fill, and the written
// song played through the whole player as xmtool render plays a file.
// Single-threaded test code.
#pragma once
#include <cstdint>
#include <vector>

#include "tools/song_render/song_render.h"
#include "tools/xm_writer/xm_writer.h"

// A song of `channels` channels at speed `tempo` (125 BPM, its one order
// played once) whose one pattern has `rows` rows of empty cells, and one
// instrument that plays `sample` on every note.
XmSong one_sample_song(const XmSample& sample, uint16_t channels, uint16_t tempo, uint16_t rows);

// The cell of the song's first pattern at a row and channel.
XmCell& song_cell(XmSong* song, uint16_t row, uint16_t channel);

// The song's bytes loaded by the player and rendered as the request asks,
// every block into sink; the render's result into *result when given. False
// (nothing rendered) when the song does not load.
bool render_song_bytes(const std::vector<uint8_t>& bytes, const RenderRequest& request, RenderSink sink,
                       void* context, RenderResult* result = nullptr);
