// Writing a 16-bit PCM WAV file safely: the data goes to a temporary file
// beside the target, which is renamed over it only when complete, so a
// failed or interrupted write leaves nothing behind under the target's name.
// Tooling (xmtool render, capture); one thread per writer.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct WavWriter {
    FILE* file;             // the temporary file; null when not open
    std::vector<char> buffer;  // the file's write buffer, owned here (stdio ignores a size without one)
    std::string temp_path;
    std::string path;
    int32_t rate;
    uint16_t channels;
    uint64_t data_bytes;
    bool failed;            // a write failed or the data outgrew the format
    int error;              // errno of the first failure
};

// Creates the temporary file for `path`; false with errno set when it cannot.
bool wav_begin(WavWriter* writer, const char* path, int32_t rate, uint16_t channels);

// Appends interleaved little-endian 16-bit samples.
bool wav_append(WavWriter* writer, const void* bytes, size_t count);

// Writes the header, flushes, and renames the file into place (replacing
// what was there). On any failure the temporary file is removed, errno is
// set and false returned.
bool wav_finish(WavWriter* writer);

// Removes the temporary file without touching the target.
void wav_discard(WavWriter* writer);
