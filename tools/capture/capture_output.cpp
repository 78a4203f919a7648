// The capture's output: a temporary folder or an ffmpeg child, renamed into
// place when complete. Main thread.
#include "tools/capture/capture_output.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "sequencer/mix_rate.h"
#include "tools/capture/png_writer.h"
#include "tools/wav_writer/wav_writer.h"

namespace {
constexpr int PIPE_STALL_MS = 60000;

bool path_exists(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

void remove_tree(const std::string& path) {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

// Writes all of data to a non-blocking pipe, waiting as needed. While it waits
// it also feeds the other pipe from its queue, so that ffmpeg, whichever input
// it is reading, always gets what it asks for.
bool pump(int fd, const uint8_t* data, size_t size, std::vector<uint8_t>* other_queue,
          size_t* other_sent, int other_fd) {
    while (size > 0 || (fd < 0 && *other_sent < other_queue->size())) {
        pollfd fds[2];
        nfds_t count = 0;
        if (size > 0) fds[count++] = pollfd{fd, POLLOUT, 0};
        const bool other_waiting = *other_sent < other_queue->size();
        if (other_waiting) fds[count++] = pollfd{other_fd, POLLOUT, 0};
        // Only the capture's stop signals interrupt the wait; a minute
        // without ffmpeg taking anything means it has stalled.
        const int ready = poll(fds, count, PIPE_STALL_MS);
        if (ready == 0) errno = ETIMEDOUT;
        if (ready <= 0) return false;
        for (nfds_t i = 0; i < count; ++i) {
            if (!(fds[i].revents & (POLLOUT | POLLERR | POLLHUP))) continue;
            const bool own = size > 0 && fds[i].fd == fd;
            const uint8_t* from = own ? data : other_queue->data() + *other_sent;
            const size_t length = own ? size : other_queue->size() - *other_sent;
            const ssize_t written = write(fds[i].fd, from, length);
            if (written < 0) {
                if (errno == EAGAIN || errno == EINTR) continue;
                return false;  // EPIPE: ffmpeg has stopped
            }
            if (own) {
                data += written;
                size -= static_cast<size_t>(written);
            } else {
                *other_sent += static_cast<size_t>(written);
            }
        }
    }
    if (*other_sent == other_queue->size()) {
        other_queue->clear();
        *other_sent = 0;
    }
    return true;
}

bool start_ffmpeg(CaptureOutput* output) {
    int video_pipe[2], audio_pipe[2];
    if (pipe2(video_pipe, O_CLOEXEC) != 0) return false;
    if (pipe2(audio_pipe, O_CLOEXEC) != 0) {
        close(video_pipe[0]);
        close(video_pipe[1]);
        return false;
    }
    char size[32], rate[16], sound_rate[16];
    std::snprintf(size, sizeof size, "%dx%d", static_cast<int>(output->width), static_cast<int>(output->height));
    std::snprintf(rate, sizeof rate, "%d", static_cast<int>(output->fps));
    std::snprintf(sound_rate, sizeof sound_rate, "%d", static_cast<int>(mix_rate));
    const char* arguments[] = {
        "ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y",
        // Both inputs are raw and fully described, so ffmpeg need not probe
        // them: it opens them one after the other, and a long look at one
        // would wait for data that comes only after the other is read.
        "-probesize", "32", "-analyzeduration", "0",
        "-f", "rawvideo", "-pixel_format", "rgba", "-video_size", size, "-framerate", rate,
        "-thread_queue_size", "1024", "-i", "pipe:0",
        "-probesize", "32", "-analyzeduration", "0",
        "-f", "s16le", "-ar", sound_rate, "-ac", "2", "-thread_queue_size", "1024", "-i", "pipe:3",
        "-map", "0:v:0", "-map", "1:a:0",
        "-c:v", "libx264", "-preset", "medium", "-crf", "18", "-pix_fmt", "yuv420p",
        "-c:a", "aac", "-b:a", "192k", "-movflags", "+faststart",
        "-f", "mp4", output->temp_path.c_str(), nullptr};
    const pid_t child = fork();
    if (child == 0) {
        // The read ends become ffmpeg's stdin and descriptor 3; dup2 leaves
        // the copies open across exec, everything else closes.
        if (dup2(video_pipe[0], 0) < 0 || dup2(audio_pipe[0], 3) < 0) _exit(127);
        execvp("ffmpeg", const_cast<char* const*>(arguments));
        _exit(127);
    }
    close(video_pipe[0]);
    close(audio_pipe[0]);
    if (child < 0) {
        close(video_pipe[1]);
        close(audio_pipe[1]);
        return false;
    }
    output->ffmpeg = child;
    output->video_fd = video_pipe[1];
    output->audio_fd = audio_pipe[1];
    fcntl(output->video_fd, F_SETFL, fcntl(output->video_fd, F_GETFL) | O_NONBLOCK);
    fcntl(output->audio_fd, F_SETFL, fcntl(output->audio_fd, F_GETFL) | O_NONBLOCK);
    return true;
}

// Closes the pipes and waits for ffmpeg; true when it ended well.
bool end_ffmpeg(CaptureOutput* output) {
    if (output->video_fd >= 0) close(output->video_fd);
    if (output->audio_fd >= 0) close(output->audio_fd);
    output->video_fd = output->audio_fd = -1;
    if (output->ffmpeg <= 0) return false;
    int status = 0;
    while (waitpid(output->ffmpeg, &status, 0) < 0 && errno == EINTR) {
    }
    output->ffmpeg = 0;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// All of data to a blocking descriptor; false when the reader has gone or a
// stop signal came.
bool write_all(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        const ssize_t written = write(fd, data, size);
        if (written < 0) return false;
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

bool write_file(const std::string& path, const uint8_t* data, size_t size) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    const bool written = std::fwrite(data, 1, size, file) == size;
    return std::fclose(file) == 0 && written;
}

// Moves the finished temporary output to its name, putting an old output
// aside first and removing it only once the new one is in place.
bool move_into_place(CaptureOutput* output) {
    const std::string& final_path = output->final_path;
    std::string old_path;
    if (path_exists(final_path)) {
        old_path = final_path + ".old-" + std::to_string(getpid());
        if (std::rename(final_path.c_str(), old_path.c_str()) != 0) return false;
    }
    if (std::rename(output->temp_path.c_str(), final_path.c_str()) != 0) {
        if (!old_path.empty()) std::rename(old_path.c_str(), final_path.c_str());
        return false;
    }
    if (!old_path.empty()) remove_tree(old_path);
    output->temp_path.clear();
    return true;
}
}  // namespace

bool capture_find_program(const char* name) {
    if (std::strchr(name, '/')) return access(name, X_OK) == 0;
    const char* path = std::getenv("PATH");
    if (!path) return false;
    // Each folder of PATH in turn; an empty one is the current folder.
    for (const char* folder = path;;) {
        const char* colon = std::strchr(folder, ':');
        const size_t length = colon ? static_cast<size_t>(colon - folder) : std::strlen(folder);
        std::string candidate = length ? std::string(folder, length) : std::string(".");
        candidate += '/';
        candidate += name;
        struct stat info;
        if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(candidate.c_str(), X_OK) == 0) {
            return true;
        }
        if (!colon) break;
        folder = colon + 1;
    }
    return false;
}

bool capture_output_check(const CaptureOptions* options) {
    if (options->kind == CAPTURE_RAW) {
        if (!isatty(1)) return true;
        std::fprintf(stderr, "capture: OUTPUT - writes raw frames to stdout, which is a terminal; pipe it to an encoder\n");
        return false;
    }
    if (path_exists(options->output) && !options->force) {
        std::fprintf(stderr, "capture: %s already exists; give --force to replace it\n", options->output);
        return false;
    }
    if (options->kind == CAPTURE_VIDEO && !capture_find_program("ffmpeg")) {
        std::fprintf(stderr,
                     "capture: writing %s needs ffmpeg, which is not installed (Debian: apt-get install ffmpeg);\n"
                     "         give a folder name instead for PNG frames and a WAV\n",
                     options->output);
        return false;
    }
    return true;
}

bool capture_output_open(CaptureOutput* output, const CaptureOptions* options, int32_t width, int32_t height) {
    output->kind = options->kind;
    output->width = width;
    output->height = height;
    output->fps = options->fps;
    output->frames_written = 0;
    output->ffmpeg = 0;
    output->video_fd = output->audio_fd = -1;
    if (output->kind == CAPTURE_RAW) {
        // A reader that has gone reports EPIPE instead of ending the process.
        signal(SIGPIPE, SIG_IGN);
        output->temp_path.clear();
        return true;
    }
    output->final_path = options->output;
    // "shots/" names the folder "shots".
    while (output->final_path.size() > 1 && output->final_path.back() == '/') output->final_path.pop_back();
    output->temp_path = output->final_path + ".partial-" + std::to_string(getpid());
    output->wav = WavWriter{};
    output->audio_queue.clear();
    output->audio_sent = 0;
    remove_tree(output->temp_path);  // a leftover of an earlier process with this id
    if (output->kind == CAPTURE_FOLDER) {
        if (mkdir(output->temp_path.c_str(), 0777) != 0) {
            std::fprintf(stderr, "capture: cannot create %s: %s\n", output->temp_path.c_str(), std::strerror(errno));
            output->temp_path.clear();
            return false;
        }
        output->frame_path = output->temp_path + "/";
        output->frame_prefix = output->frame_path.size();
        output->frame_path.reserve(output->frame_prefix + 64);
        const std::string sound = output->temp_path + "/" + CAPTURE_SOUND_NAME;
        if (!wav_begin(&output->wav, sound.c_str(), mix_rate, 2)) {
            std::fprintf(stderr, "capture: cannot create %s: %s\n", sound.c_str(), std::strerror(errno));
            capture_output_abandon(output);
            return false;
        }
        return true;
    }
    // A write to a pipe whose reader has gone reports EPIPE instead of
    // ending the process.
    signal(SIGPIPE, SIG_IGN);
    if (!start_ffmpeg(output)) {
        std::fprintf(stderr, "capture: cannot start ffmpeg: %s\n", std::strerror(errno));
        capture_output_abandon(output);
        return false;
    }
    return true;
}

bool capture_output_frame(CaptureOutput* output, const uint8_t* rgba) {
    const size_t bytes = static_cast<size_t>(output->width) * output->height * 4;
    if (output->kind == CAPTURE_RAW) {
        if (!write_all(1, rgba, bytes)) {
            if (errno != EINTR) std::fprintf(stderr, "capture: cannot write a frame to stdout: %s\n", std::strerror(errno));
            return false;
        }
        ++output->frames_written;
        return true;
    }
    if (output->kind == CAPTURE_VIDEO) {
        if (!pump(output->video_fd, rgba, bytes, &output->audio_queue, &output->audio_sent,
                  output->audio_fd)) {
            if (errno != EINTR) std::fprintf(stderr, "capture: ffmpeg stopped taking frames (see its message above)\n");
            return false;
        }
        ++output->frames_written;
        return true;
    }
    char name[64];
    std::snprintf(name, sizeof name, CAPTURE_FRAME_PATTERN, static_cast<int>(output->frames_written));
    std::string& path = output->frame_path;  // its room was reserved at the start
    path.resize(output->frame_prefix);
    path.append(name);
    if (!png_encode(rgba, output->width, output->height, &output->png_scratch, &output->png_file) ||
        !write_file(path, output->png_file.data(), output->png_file.size())) {
        std::fprintf(stderr, "capture: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
        return false;
    }
    ++output->frames_written;
    return true;
}

bool capture_output_sound(CaptureOutput* output, const int16_t* pcm, int32_t frames) {
    if (frames <= 0 || output->kind == CAPTURE_RAW) return true;
    // Both take the samples in the machine's order, little-endian here.
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(pcm);
    if (output->kind == CAPTURE_FOLDER) {
        if (wav_append(&output->wav, bytes, static_cast<size_t>(frames) * 4)) return true;
        std::fprintf(stderr, "capture: cannot write %s: %s\n", output->wav.temp_path.c_str(), std::strerror(errno));
        return false;
    }
    // Queued, and sent whenever ffmpeg takes sound.
    output->audio_queue.insert(output->audio_queue.end(), bytes, bytes + static_cast<size_t>(frames) * 4);
    return true;
}

bool capture_output_finish(CaptureOutput* output) {
    bool ok = true;
    if (output->kind == CAPTURE_RAW) return true;
    if (output->kind == CAPTURE_VIDEO) {
        ok = pump(-1, nullptr, 0, &output->audio_queue, &output->audio_sent, output->audio_fd);
        ok = end_ffmpeg(output) && ok;
        if (!ok) std::fprintf(stderr, "capture: ffmpeg failed to make %s\n", output->final_path.c_str());
    } else {
        ok = wav_finish(&output->wav);
        if (!ok) std::fprintf(stderr, "capture: cannot write %s: %s\n", output->wav.path.c_str(), std::strerror(errno));
    }
    if (ok && !move_into_place(output)) {
        std::fprintf(stderr, "capture: cannot move %s to %s: %s\n", output->temp_path.c_str(),
                     output->final_path.c_str(), std::strerror(errno));
        ok = false;
    }
    if (!ok) capture_output_abandon(output);
    return ok;
}

void capture_output_abandon(CaptureOutput* output) {
    if (output->ffmpeg > 0) {
        kill(output->ffmpeg, SIGTERM);
        end_ffmpeg(output);
    }
    if (output->video_fd >= 0) close(output->video_fd);
    if (output->audio_fd >= 0) close(output->audio_fd);
    output->video_fd = output->audio_fd = -1;
    if (output->wav.file) wav_discard(&output->wav);
    if (!output->temp_path.empty()) remove_tree(output->temp_path);
    output->temp_path.clear();
}
