// The capture's files: PNG encoding, the command line, and the rule that an
// output appears whole or not at all.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/tools/capture/temp_folder.h"
#include "tools/capture/capture_options.h"
#include "tools/capture/capture_output.h"
#include "tools/capture/png_writer.h"

namespace {

// PNG stores its lengths, sizes and CRCs with the high byte first, so the bytes 0, 0, 0, 13 read
// as 13. The casts come before the shifts because a plain byte promotes to a signed int, and 0x80
// or more shifted by 24 would reach the sign bit. Four readable bytes are the caller's duty.
uint32_t read_u32(const uint8_t* bytes) {
    return static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
           static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
}

// The width and height differ and are both odd, so an encoder that swaps them or pads its rows
// can't pass. The file is taken apart by hand with zlib alone.
TEST(PngEncode, DecodesBackToTheImageWithoutItsAlpha) {
    const int32_t width = 5, height = 3;
    std::vector<uint8_t> rgba(width * height * 4);
    // The values wrap modulo 256 and, 37 being odd, repeat only after 256 steps, so all 60 bytes
    // differ. The first pixel is 11, 48, 85 with alpha 122; a swapped channel or an alpha that
    // slipped in shows at once.
    for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<uint8_t>(i * 37 + 11);
    std::vector<uint8_t> scratch, file;
    ASSERT_TRUE(png_encode(rgba.data(), width, height, &scratch, &file));

    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    ASSERT_GT(file.size(), 8u);
    EXPECT_EQ(std::memcmp(file.data(), signature, 8), 0);
    // Walk the chunks, checking each CRC; gather IHDR and the image data.
    std::vector<std::string> types;
    std::vector<uint8_t> header, packed;
    size_t at = 8;
    // A chunk takes 12 bytes besides its data: length, type and CRC, four each. The condition
    // covers reading the length and type; the assertion inside then proves that the data and CRC
    // lie within the file.
    while (at + 12 <= file.size()) {
        const uint32_t length = read_u32(&file[at]);
        ASSERT_LE(at + 12 + length, file.size());
        const std::string type(reinterpret_cast<const char*>(&file[at + 4]), 4);
        // The CRC covers the type and the data but not the length field, hence the start at +4 and
        // 4 more bytes than the data; for IHDR that is 17.
        const uLong crc = crc32(0L, &file[at + 4], 4 + length);
        EXPECT_EQ(read_u32(&file[at + 8 + length]), static_cast<uint32_t>(crc)) << type;
        const uint8_t* data = &file[at + 8];
        if (type == "IHDR") header.assign(data, data + length);
        if (type == "IDAT") packed.insert(packed.end(), data, data + length);
        types.push_back(type);
        at += 12 + length;
    }
    // The loop also ends when fewer than 12 bytes remain, so only this equality shows that nothing
    // trails the last chunk.
    EXPECT_EQ(at, file.size());
    ASSERT_EQ(types, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
    // Fatal on purpose: the reads of the header below index into it.
    ASSERT_EQ(header.size(), 13u);
    EXPECT_EQ(read_u32(&header[0]), 5u);
    EXPECT_EQ(read_u32(&header[4]), 3u);
    EXPECT_EQ(header[8], 8);  // 8 bits per channel
    EXPECT_EQ(header[9], 2);  // RGB

    // The image inflates to 3 rows of 1 + 15 bytes, 48 in all. The spare 49th byte lets a stream
    // that is one byte too long inflate and be reported through raw_size.
    std::vector<uint8_t> raw(height * (1 + width * 3) + 1);
    uLongf raw_size = raw.size();
    ASSERT_EQ(uncompress(raw.data(), &raw_size, packed.data(), packed.size()), Z_OK);
    ASSERT_EQ(raw_size, static_cast<uLongf>(height * (1 + width * 3)));
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* row = &raw[y * (1 + width * 3)];
        // Each row starts with its filter type. Type 0 leaves the samples as they are, which the
        // direct comparison below depends on.
        EXPECT_EQ(row[0], 0) << "filter of row " << y;
        for (int32_t x = 0; x < width; ++x) {
            for (int c = 0; c < 3; ++c) {
                // Three bytes per pixel on the decoded side, four in the source: pixel 1 of row 0
                // starts at row[4] and at rgba[4]. Stopping at c = 2 leaves the alpha out.
                EXPECT_EQ(row[1 + x * 3 + c], rgba[(y * width + x) * 4 + c]) << x << "," << y << "," << c;
            }
        }
    }
}

// capture's command line with these arguments: what the parser made of it,
// what it wrote to stderr, and the arguments as one line for the messages.
struct Parsed {
    bool ok;
    bool help;
    CaptureOptions options;
    std::string message;
    std::string line;
};

Parsed parse(const std::vector<const char*>& arguments) {
    std::vector<char*> argv = {const_cast<char*>("capture")};
    Parsed parsed{};
    for (const char* argument : arguments) {
        argv.push_back(const_cast<char*>(argument));
        parsed.line += std::string(" ") + argument;
    }
    // Set to true beforehand so that a false afterwards proves the parser wrote it; the zero from
    // Parsed{} would prove nothing.
    parsed.help = true;
    testing::internal::CaptureStderr();
    parsed.ok = capture_parse_options(static_cast<int>(argv.size()), argv.data(), &parsed.options, &parsed.help);
    parsed.message = testing::internal::GetCapturedStderr();
    return parsed;
}

TEST(CaptureOptions, TakesWhatItDocumentsAndRefusesTheRest) {
    struct Case {
        std::vector<const char*> arguments;
        bool ok;
        CaptureKind kind;
        int32_t seconds, fps, scale;
        bool force;
        const char* song;
    } cases[] = {
        {{"out"}, true, CAPTURE_FOLDER, 30, 60, 1, false},
        {{"intro.mp4"}, true, CAPTURE_VIDEO, 30, 60, 1, false},
        {{"--seconds", "2", "-"}, true, CAPTURE_RAW, 2, 60, 1, false},
        {{"--seconds", "3", "--fps", "30", "--scale", "2", "--force", "a.mp4"}, true, CAPTURE_VIDEO, 3, 30, 2, true},
        {{"frames.mp4.d"}, true, CAPTURE_FOLDER, 30, 60, 1, false},
        {{"--song", "mine.xm", "out"}, true, CAPTURE_FOLDER, 30, 60, 1, false, "mine.xm"},
        {{"out", "--song"}, false},
        {{"--song", "", "out"}, false},
        {{}, false},
        {{"a", "b"}, false},
        {{"--fps", "0", "out"}, false},
        {{"--fps", "30x", "out"}, false},
        {{"--seconds", "-3", "out"}, false},
        {{"--scale", "99", "out"}, false},
        {{"out", "--fps"}, false},
        {{"--loud", "out"}, false},
    };
    for (const Case& test : cases) {
        const Parsed parsed = parse(test.arguments);
        const std::string& line = parsed.line;
        const CaptureOptions& options = parsed.options;
        ASSERT_EQ(parsed.ok, test.ok) << line;
        EXPECT_FALSE(parsed.help) << line;
        if (!parsed.ok) {
            EXPECT_FALSE(parsed.message.empty()) << line;
            continue;
        }
        EXPECT_EQ(options.kind, test.kind) << line;
        EXPECT_EQ(options.seconds, test.seconds) << line;
        EXPECT_EQ(options.fps, test.fps) << line;
        EXPECT_EQ(options.scale, test.scale) << line;
        EXPECT_EQ(options.force, test.force) << line;
        EXPECT_STREQ(options.song, test.song) << line;
    }
}

// --scale and --size both give the image size; one at a time, in range, and
// even both ways for a video (H.264 in 4:2:0).
TEST(CaptureOptions, TheImageSizeComesFromScaleOrSize) {
    // The default image is 320 x 240, so --scale 3 gives 960 x 720. The odd size 321x241 passes
    // for a folder, while one odd side is enough to refuse a video. The two options are refused
    // together in either order.
    struct Case {
        std::vector<const char*> arguments;
        bool ok;
        int32_t width, height;
    } cases[] = {
        {{"out"}, true, 320, 240},
        {{"--scale", "3", "out"}, true, 960, 720},
        {{"--size", "1920x1080", "a.mp4"}, true, 1920, 1080},
        {{"--size", "1x8192", "out"}, true, 1, 8192},
        {{"--size", "321x241", "out"}, true, 321, 241},
        {{"--size", "321x240", "a.mp4"}, false},
        {{"--size", "320x241", "a.mp4"}, false},
        {{"--size", "640x480", "--scale", "2", "out"}, false},
        {{"--scale", "2", "--size", "640x480", "out"}, false},
        {{"--size", "0x240", "out"}, false},
        {{"--size", "8193x100", "out"}, false},
        {{"--size", "1920X1080", "out"}, false},
        {{"--size", "1920x1080x2", "out"}, false},
        {{"--size", "-320x240", "out"}, false},
        {{"--size", "x240", "out"}, false},
        {{"--size", "", "out"}, false},
        {{"out", "--size"}, false},
    };
    for (const Case& test : cases) {
        const Parsed parsed = parse(test.arguments);
        ASSERT_EQ(parsed.ok, test.ok) << parsed.line;
        if (!parsed.ok) {
            EXPECT_FALSE(parsed.message.empty()) << parsed.line;
            continue;
        }
        EXPECT_EQ(parsed.options.width, test.width) << parsed.line;
        EXPECT_EQ(parsed.options.height, test.height) << parsed.line;
    }
}

// A fresh folder for each test's files, removed afterwards.
class CaptureOutputFiles : public TempFolderTest {
protected:
    // Directory iteration has no fixed order, so the names are sorted before tests compare them
    // with a list. Subfolders appear by name and are not entered.
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    // The options hold a bare pointer into the member `path`, so they are good only while the
    // fixture lives and until `path` is assigned again, as a second call here does.
    CaptureOptions folder_options(const std::string& name, bool force) {
        path = folder + "/" + name;
        return CaptureOptions{path.c_str(), CAPTURE_FOLDER, 1, 2, 1, force, nullptr};
    }
    std::string path;
};

TEST_F(CaptureOutputFiles, AFolderAppearsOnlyWhenFinishedAndReplacesTheOldOneOnlyWhenForced) {
    const uint8_t pixels[2 * 2 * 4] = {};
    // Three stereo pairs; the count given to capture_output_sound is 3, the pairs and not the six
    // values.
    const int16_t sound[3 * 2] = {1, -1, 2, -2, 3, -3};
    {
        // The old output is a plain file and the new one a folder, so the type of the entry tells
        // which of them the name shows. The inner scope closes the stream before the check runs.
        std::ofstream old(folder + "/shots");
        old << "old";
    }
    CaptureOptions options = folder_options("shots", false);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(capture_output_check(&options));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("--force"), std::string::npos);

    options.force = true;
    ASSERT_TRUE(capture_output_check(&options));
    CaptureOutput output;
    ASSERT_TRUE(capture_output_open(&output, &options, 2, 2));
    ASSERT_TRUE(capture_output_frame(&output, pixels));
    ASSERT_TRUE(capture_output_sound(&output, sound, 3));
    ASSERT_TRUE(capture_output_frame(&output, pixels));
    // While the capture runs, the old output is still what the name shows.
    EXPECT_TRUE(std::filesystem::is_regular_file(path));
    // The two entries are the old "shots" and the unfinished capture, which sits beside it under
    // another name until the finish.
    EXPECT_EQ(entries().size(), 2u);
    ASSERT_TRUE(capture_output_finish(&output));
    EXPECT_EQ(entries(), std::vector<std::string>{"shots"});
    std::vector<std::string> inside;
    for (const auto& entry : std::filesystem::directory_iterator(path)) {
        inside.push_back(entry.path().filename().string());
    }
    std::sort(inside.begin(), inside.end());
    // Frames count from zero with five digits, and the sound written between the two frames
    // doesn't disturb their numbering. No working file may remain inside.
    EXPECT_EQ(inside, (std::vector<std::string>{"frame_00000.png", "frame_00001.png", "sound.wav"}));
}

// Abandoning after a frame was written has to remove the unfinished folder too, not just keep the
// final name from appearing.
TEST_F(CaptureOutputFiles, AnAbandonedCaptureLeavesNothing) {
    const uint8_t pixels[2 * 2 * 4] = {};
    CaptureOptions options = folder_options("shots", false);
    CaptureOutput output;
    ASSERT_TRUE(capture_output_open(&output, &options, 2, 2));
    ASSERT_TRUE(capture_output_frame(&output, pixels));
    capture_output_abandon(&output);
    EXPECT_TRUE(entries().empty());
}

TEST_F(CaptureOutputFiles, AVideoWithoutFfmpegIsRefusedBeforeAnythingIsMade) {
    const char* saved = std::getenv("PATH");
    // Copied into a string because setenv may invalidate the pointer that getenv returned.
    const std::string old_path = saved ? saved : "";
    setenv("PATH", folder.c_str(), 1);  // an empty folder: no ffmpeg on it
    path = folder + "/intro.mp4";
    CaptureOptions options{path.c_str(), CAPTURE_VIDEO, 1, 2, 1, false};
    testing::internal::CaptureStderr();
    const bool ok = capture_output_check(&options);
    const std::string message = testing::internal::GetCapturedStderr();
    // Put back before the expectations, since the environment belongs to the whole process and
    // later tests need the real PATH.
    setenv("PATH", old_path.c_str(), 1);
    EXPECT_FALSE(ok);
    EXPECT_NE(message.find("ffmpeg"), std::string::npos);
    EXPECT_TRUE(entries().empty());
}

}  // namespace
