// The embedded song as a whole: its header, the composed patterns and the
// synthesised instruments, and the XM file they make. Generator thread only.
#pragma once
#include <cstdint>
#include <vector>

#include "tools/xm_writer/xm_writer.h"

constexpr uint16_t SONG_TEMPO = 9;   // ticks per row
constexpr uint16_t SONG_BPM = 130;   // 848 frames a tick, 7632 a row at 44,100 Hz

XmSong song_description();

// The bytes of resources/song.xm.
std::vector<uint8_t> song_file();
