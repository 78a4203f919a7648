// The subcommands of xmtool and the table that dispatches them. Each command
// takes its own arguments (argv[0] is the command name) and the streams to
// write to, and returns the process exit code. Main thread.
#pragma once
#include <cstdint>
#include <cstdio>
#include <vector>

struct Song;

struct XmtoolCommand {
    const char* name;
    const char* usage;    // the arguments, e.g. "[FILE]"
    const char* summary;  // one line for --help
    const char* details;  // the command's own --help after its line, or null: the summary
    int (*run)(int argc, char** argv, FILE* out, FILE* err);
};

extern const XmtoolCommand xmtool_commands[];
extern const int xmtool_command_count;

// The whole program: --help, -h or --version (also after a command, which
// then gives its own usage), or the named command.
int xmtool_main(int argc, char** argv, FILE* out, FILE* err);

// Loads the song of the file at path, or the embedded song when path is
// null. On failure prints the path and the system's error, or the loader's
// reason, on err and returns null. The song is released with song_free.
// With file, the song's bytes are also copied there.
Song* xmtool_load_song(const char* path, FILE* err, std::vector<uint8_t>* file = nullptr);

// What xmtool check's --help says beyond its usage line.
extern const char* const xmtool_check_details;

int xmtool_info(int argc, char** argv, FILE* out, FILE* err);
int xmtool_render(int argc, char** argv, FILE* out, FILE* err);
int xmtool_check(int argc, char** argv, FILE* out, FILE* err);
