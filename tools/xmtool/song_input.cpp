// Loading a song for a command: a file read whole into memory and served
// through the memory file callbacks, or the embedded resource. Main thread.
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/resource.h"
#include "song/memory_source.h"
#include "song/song_file.h"
#include "song/xm_loader.h"
#include "tools/xmtool/commands.h"

namespace {

// The whole file, or false with errno set.
bool read_file(const char* path, std::vector<uint8_t>* bytes) {
    FILE* file = std::fopen(path, "rb");
    if (!file) return false;
    uint8_t chunk[65536];
    size_t got;
    // fread returns 0 both at the end of the file and on an error; ferror tells them apart after
    // the loop.
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        bytes->insert(bytes->end(), chunk, chunk + got);
        // The loader takes the size as int32_t. Testing after each chunk stops an oversized file
        // at most 65536 bytes past the limit. errno is set after fclose, which may change it.
        if (bytes->size() > INT32_MAX) {
            std::fclose(file);
            errno = EFBIG;
            return false;
        }
    }
    const bool failed = std::ferror(file);
    // Saved because fclose may overwrite the errno that the caller prints.
    const int error = errno;
    std::fclose(file);
    errno = error;
    return !failed;
}

}  // namespace

// Returns null after printing the reason to err. When file is given, it receives the raw bytes
// even if the song is rejected.
Song* xmtool_load_song(const char* path, FILE* err, std::vector<uint8_t>* file) {
    Song* song;
    if (path) {
        std::vector<uint8_t> bytes;
        if (!read_file(path, &bytes)) {
            std::fprintf(err, "xmtool: %s: %s\n", path, std::strerror(errno));
            return nullptr;
        }
        song = memory_source_load(bytes.data(), static_cast<int32_t>(bytes.size()));
        if (file) file->swap(bytes);
    } else {
        // The callbacks are set before song_create, so the load goes through the resource
        // functions.
        set_file_callbacks(resource_open, resource_close, resource_read, resource_seek, resource_tell);
        song = song_create("XM");
        int32_t size = 0;
        // Looked up separately to give the caller a copy of the bytes; if it is not found, *file
        // is left as it was.
        const uint8_t* bytes = platform_resource_find("XM", SONG_RESOURCE_ID, &size);
        if (file && bytes) file->assign(bytes, bytes + size);
    }
    if (!song)
        std::fprintf(err, "xmtool: %s: rejected: %s (at byte %d of %d)\n", path ? path : "embedded song",
                     load_status_text(load_report.status), load_report.position, load_report.size);
    return song;
}
