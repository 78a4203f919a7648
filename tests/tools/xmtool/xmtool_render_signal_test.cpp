// xmtool render ended by SIGTERM or SIGINT while it writes: it stops between
// two blocks, removes its temporary file and exits with 1, leaving nothing.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {
TEST(XmtoolRenderSignals, StopSignalsLeaveNoTemporaryFile) {
    for (int number : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(number);
        char pattern[] = "/tmp/xmtool_signal_test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        const std::string dir = pattern;
        const std::string out = dir + "/out.wav";
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            execl(XMTOOL_PROGRAM, XMTOOL_PROGRAM, "render", "-o", out.c_str(), "--seconds", "3600", "-q",
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        // An hour of sound takes seconds: signal it once its temporary file is there.
        bool writing = false;
        for (int wait = 0; wait < 20000 && !writing; ++wait) {
            for (const auto& entry : std::filesystem::directory_iterator(dir))
                writing = writing || entry.path().filename().string().rfind("out.wav.partial-", 0) == 0;
            if (!writing) usleep(500);
        }
        kill(child, number);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(writing);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 1);
        EXPECT_TRUE(std::filesystem::is_empty(dir));
        std::filesystem::remove_all(dir);
    }
}
}  // namespace
