// Every program's command line, run as its users run it: --help and -h print
// the usage on stdout and exit 0 (for xmtool's commands too, wherever on the
// line), --version prints the name, the version and the commit and exits 0,
// a bad option exits 2 with the usage on stderr, and no option is ever taken
// for a file to write (each run is made in an empty folder, which must stay
// empty). Test thread; the programs run as child processes.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

namespace {
struct ProgramRun {
    int code;
    std::string out;
    std::string err;
};

std::string slurp(int fd) {
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
    close(fd);
    return text;
}

// The program with its arguments, in the folder `where`; the streams caught
// in files (no pipe to fill up).
ProgramRun run(const std::string& program, const std::vector<std::string>& arguments, const std::string& where) {
    const std::string out_path = where + "/../out.txt", err_path = where + "/../err.txt";
    const pid_t child = fork();
    if (child == 0) {
        if (chdir(where.c_str()) != 0) _exit(127);
        const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(out, 1);
        dup2(err, 2);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return ProgramRun{WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(open(out_path.c_str(), O_RDONLY)),
               slurp(open(err_path.c_str(), O_RDONLY))};
}

struct Program {
    const char* name;
    const char* path;
};
const Program PROGRAMS[] = {{"xmtool", XMTOOL_PROGRAM},   {"capture", CAPTURE_PROGRAM}, {"packer", PACKER_PROGRAM},
                            {"songgen", SONGGEN_PROGRAM}, {"fontconv", FONTCONV_PROGRAM}, {"intro", INTRO_PROGRAM}};

enum Expect { HELP, VERSION, BAD };

struct Case {
    const char* program;
    std::vector<std::string> arguments;
    Expect expect;
};

const Case CASES[] = {
    // Each program alone.
    {"xmtool", {"--help"}, HELP},       {"xmtool", {"-h"}, HELP},         {"xmtool", {"--version"}, VERSION},
    {"xmtool", {"--bogus"}, BAD},       {"capture", {"--help"}, HELP},    {"capture", {"-h"}, HELP},
    {"capture", {"--version"}, VERSION}, {"capture", {"--bogus", "out"}, BAD}, {"packer", {"--help"}, HELP},
    {"packer", {"-h"}, HELP},           {"packer", {"--version"}, VERSION}, {"songgen", {"--help"}, HELP},
    {"songgen", {"-h"}, HELP},          {"songgen", {"--version"}, VERSION}, {"songgen", {"--bogus"}, BAD},
    {"fontconv", {"--help"}, HELP},     {"fontconv", {"-h"}, HELP},       {"fontconv", {"--version"}, VERSION},
    {"intro", {"--help"}, HELP},        {"intro", {"-h"}, HELP},          {"intro", {"--version"}, VERSION},
    {"intro", {"--bogus"}, BAD},
    // xmtool's commands, the word anywhere after the command.
    {"xmtool", {"info", "--help"}, HELP}, {"xmtool", {"info", "-h"}, HELP}, {"xmtool", {"render", "--help"}, HELP},
    {"xmtool", {"render", "song.xm", "-o", "out.wav", "-h"}, HELP}, {"xmtool", {"check", "--help"}, HELP},
    {"xmtool", {"check", "-h"}, HELP}, {"xmtool", {"render", "--version"}, VERSION},
    {"xmtool", {"info", "--bogus"}, BAD}, {"xmtool", {"render", "-o", "out.wav", "--bogus"}, BAD},
    {"xmtool", {"check", "--bogus"}, BAD},
    // An option where a file to write is named.
    {"xmtool", {"render", "-o", "--force"}, BAD}, {"xmtool", {"render", "-o", "-q"}, BAD},
    {"songgen", {"--out.xm"}, BAD},     {"capture", {"--force"}, BAD},    {"capture", {"--seconds", "1", "-x"}, BAD},
    {"packer", {"pack", "a.exe", "stub.exe", "--out"}, BAD}, {"packer", {"unpack", "a.exe", "-i"}, BAD},
    {"fontconv", {"font.psf", "--out"}, BAD}, {"fontconv", {"-x", "out.bin"}, BAD},
    {"intro", {"--trace-sync", "--window"}, BAD}, {"intro", {"--trace-sync", "-h"}, BAD},
};

TEST(CommandLines, EveryProgramAnswersHelpVersionAndBadOptionsAsItsUsersExpect) {
    const std::string base = testing::TempDir() + "/command_lines_" + std::to_string(getpid());
    const std::string where = base + "/run";
    std::filesystem::create_directories(where);
    for (const Case& c : CASES) {
        const Program* program = nullptr;
        for (const Program& p : PROGRAMS)
            if (std::string(p.name) == c.program) program = &p;
        ASSERT_NE(program, nullptr) << c.program;
        std::string line = c.program;
        for (const std::string& a : c.arguments) line += " " + a;
        const ProgramRun r = run(program->path, c.arguments, where);
        switch (c.expect) {
            case HELP:
                EXPECT_EQ(r.code, 0) << line;
                EXPECT_EQ(r.out.rfind("usage: ", 0), 0u) << line << ": " << r.out;
                EXPECT_EQ(r.err, "") << line;
                break;
            case VERSION:
                EXPECT_EQ(r.code, 0) << line;
                // The name and version; the commit as the build found it, in a checkout.
                EXPECT_TRUE(std::regex_match(r.out, std::regex(std::string(program->name) +
                                                               " [0-9]+\\.[0-9]+( \\(commit [0-9a-f]{12}(-dirty)?\\))?\n")))
                    << line << ": " << r.out;
                EXPECT_EQ(r.err, "") << line;
                break;
            case BAD:
                EXPECT_EQ(r.code, 2) << line << ": " << r.err;
                EXPECT_EQ(r.out, "") << line;
                EXPECT_NE(r.err.find("usage: "), std::string::npos) << line << ": " << r.err;
                break;
        }
        EXPECT_TRUE(std::filesystem::is_empty(where)) << line << " wrote a file";
        std::filesystem::remove_all(where);
        std::filesystem::create_directories(where);
    }
    std::filesystem::remove_all(base);
}

// Built from this checkout, the version names its commit.
TEST(CommandLines, VersionNamesTheCommitOfTheCheckout) {
    const std::string where = testing::TempDir();
    const ProgramRun r = run(SONGGEN_PROGRAM, {"--version"}, where);
    if (std::system(("git -C " + std::string(SOURCE_DIR) + " rev-parse HEAD >/dev/null 2>&1").c_str()) != 0)
        GTEST_SKIP() << "not built from a git checkout";
    EXPECT_NE(r.out.find("(commit "), std::string::npos) << r.out;
}
}  // namespace
