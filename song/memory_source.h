// File callbacks that serve caller-owned bytes instead of a resource, so that
// tools and tests load any file through the same SongFile path as the intro.
// Main thread.
#pragma once
#include <cstdint>

struct Song;

// Registers the callbacks; from then on every open, whatever the name,
// yields a fresh MemoryStream over the bytes, which must outlive the loads.
void memory_source_register(const uint8_t* data, int32_t size);

// Registers the bytes and creates a song from them (song_create); null when
// the load fails, with the reason in load_report.
Song* memory_source_load(const uint8_t* data, int32_t size);
