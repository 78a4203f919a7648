// The WAV writer: RIFF header, data through a temporary file, rename into
// place. Tooling; the thread that owns the writer.
#include "tools/wav_writer/wav_writer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {
constexpr uint32_t HEADER_BYTES = 44;
constexpr size_t WRITE_BUFFER = size_t{1} << 20;
constexpr uint64_t MAX_DATA_BYTES = 0xFFFFFFFFull - (HEADER_BYTES - 8);  // the RIFF size is 32 bits

void put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
    put16(p, static_cast<uint16_t>(v));
    put16(p + 2, static_cast<uint16_t>(v >> 16));
}

void header(uint8_t* h, int32_t rate, uint16_t channels, uint32_t data_bytes) {
    const uint16_t block_align = static_cast<uint16_t>(channels * 2);
    std::memcpy(h, "RIFF", 4);
    put32(h + 4, data_bytes + HEADER_BYTES - 8);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put32(h + 16, 16);  // fmt chunk size
    put16(h + 20, 1);   // PCM
    put16(h + 22, channels);
    put32(h + 24, static_cast<uint32_t>(rate));
    put32(h + 28, static_cast<uint32_t>(rate) * block_align);
    put16(h + 32, block_align);
    put16(h + 34, 16);  // bits per sample
    std::memcpy(h + 36, "data", 4);
    put32(h + 40, data_bytes);
}

bool fail(WavWriter* writer) {
    if (!writer->failed) {
        writer->failed = true;
        writer->error = errno ? errno : EIO;
    }
    return false;
}
}  // namespace

bool wav_begin(WavWriter* writer, const char* path, int32_t rate, uint16_t channels) {
    *writer = WavWriter{};
    writer->path = path;
    writer->rate = rate;
    writer->channels = channels;
    writer->temp_path = writer->path + ".partial-XXXXXX";
    const int fd = mkstemp(writer->temp_path.data());
    if (fd < 0) return false;
    // mkstemp makes the file private; give it the mode a plain create would.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    writer->file = fdopen(fd, "wb");
    if (!writer->file) {
        const int error = errno;
        close(fd);
        unlink(writer->temp_path.c_str());
        errno = error;
        return false;
    }
    // Large writes: a minute of sound is ten megabytes. The buffer must be
    // given: with a null one the C library keeps its own page-sized buffer
    // and ignores the size, so every 4 KiB became a system call.
    writer->buffer.resize(WRITE_BUFFER);
    std::setvbuf(writer->file, writer->buffer.data(), _IOFBF, writer->buffer.size());
    uint8_t h[HEADER_BYTES];
    header(h, rate, channels, 0);
    if (std::fwrite(h, 1, sizeof h, writer->file) != sizeof h) {
        fail(writer);
        wav_discard(writer);
        errno = writer->error;
        return false;
    }
    return true;
}

bool wav_append(WavWriter* writer, const void* bytes, size_t count) {
    if (!writer->file || writer->failed) return false;
    if (writer->data_bytes + count > MAX_DATA_BYTES) {
        errno = EFBIG;
        return fail(writer);
    }
    if (std::fwrite(bytes, 1, count, writer->file) != count) return fail(writer);
    writer->data_bytes += count;
    return true;
}

bool wav_finish(WavWriter* writer) {
    if (!writer->file) return false;
    if (!writer->failed) {
        uint8_t h[HEADER_BYTES];
        header(h, writer->rate, writer->channels, static_cast<uint32_t>(writer->data_bytes));
        if (std::fseek(writer->file, 0, SEEK_SET) != 0 || std::fwrite(h, 1, sizeof h, writer->file) != sizeof h ||
            std::fflush(writer->file) != 0)
            fail(writer);
    }
    if (std::fclose(writer->file) != 0) fail(writer);
    writer->file = nullptr;
    if (!writer->failed && std::rename(writer->temp_path.c_str(), writer->path.c_str()) != 0) fail(writer);
    if (writer->failed) {
        unlink(writer->temp_path.c_str());
        errno = writer->error;
        return false;
    }
    return true;
}

void wav_discard(WavWriter* writer) {
    if (writer->file) {
        std::fclose(writer->file);
        writer->file = nullptr;
    }
    if (!writer->temp_path.empty()) unlink(writer->temp_path.c_str());
}
