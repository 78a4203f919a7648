// File callbacks that serve one file on disk, so that a program can play a
// song from a file through the same SongFile path as the resource. Main
// thread, start-up.
#pragma once

// Registers the callbacks; from then on every open, whatever the name, reads
// the file at `path` (which must outlive the loads) whole and serves it as a
// MemoryStream, or fails (null handle) when the file cannot be read.
void file_source_register(const char* path);
