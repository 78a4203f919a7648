// Runs xmtool's commands in-process with their output caught, and writes
// songs to temporary files for them. Test thread only.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tools/xmtool/commands.h"

struct ToolRun {
    int code;
    std::string out;
    std::string err;
};

inline std::string contents(FILE* file) {
    std::string text;
    std::rewind(file);
    int c;
    while ((c = std::fgetc(file)) != EOF) text += static_cast<char>(c);
    std::fclose(file);
    return text;
}

inline ToolRun xmtool(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "xmtool");
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    FILE* out = std::tmpfile();
    FILE* err = std::tmpfile();
    const int code = xmtool_main(static_cast<int>(argv.size()), argv.data(), out, err);
    return ToolRun{code, contents(out), contents(err)};
}

// A file in the test's temporary folder, removed at the end of the test.
struct TempFile {
    std::string path;
    explicit TempFile(const std::vector<uint8_t>& bytes) {
        char name[] = "/tmp/xmtool_test_XXXXXX";
        const int fd = mkstemp(name);
        path = name;
        EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        close(fd);
    }
    ~TempFile() { unlink(path.c_str()); }
};

