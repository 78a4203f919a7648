// xmtool render's --seconds at its edges: a length that rounds to less than
// one frame, or that is beyond the hour the tool renders at most, or no
// number at all, is a usage error that names the range and writes nothing;
// the shortest length it takes renders one frame. Test thread only.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/tools/xmtool/xmtool_run.h"

namespace {
TEST(XmtoolRender, SecondsOutsideOneFrameToAnHourAreAUsageError) {
    char pattern[] = "/tmp/xmtool_render_test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    const std::string out = dir + "/out.wav";
    // 0.0000113 s is 0.498 frames; 3600.001 s is past the cap.
    for (const char* seconds : {"0.00001", "0.0000113", "1e-320", "0", "-1", "-0.5", "1e300", "inf", "-inf", "nan",
                                "3600.001", "1e9", "", "2s"}) {
        const ToolRun run = xmtool({"render", "-o", out, "--seconds", seconds, "-q"});
        EXPECT_EQ(run.code, 2) << seconds;
        EXPECT_EQ(run.err, std::string("xmtool render: --seconds wants a length from one frame (1/44100 s) to 3600 s, "
                                       "not '") + seconds + "'\n");
        EXPECT_EQ(run.out, "");
        EXPECT_TRUE(std::filesystem::is_empty(dir)) << seconds;
    }
    // Half a frame and more rounds to one frame; an hour is the most.
    const ToolRun shortest = xmtool({"render", "-o", out, "--seconds", "0.0000114", "-q"});
    EXPECT_EQ(shortest.code, 0) << shortest.err;
    struct stat info {};
    ASSERT_EQ(stat(out.c_str(), &info), 0);
    EXPECT_EQ(info.st_size, 44 + 4);  // the header and one stereo 16-bit frame
    std::filesystem::remove_all(dir);
}
}  // namespace
