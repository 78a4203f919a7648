// The capture program end to end: the files of a short capture, their
// repeatability, the sound against xmtool render, the video, and the errors
// that must leave nothing behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/tools/capture/temp_folder.h"
#include "tools/xm_writer/xm_writer.h"

namespace {

// A file that can't be opened gives an empty vector, not an error. The WAV and PNG readers below
// turn that into a failed result, and the comparisons of two captures list the folders first.
std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// RIFF numbers have the low byte first: 44 AC 00 00 in hex is 0xAC44, or 44100. The casts keep the
// shifts unsigned.
uint32_t le32(const uint8_t* bytes) {
    return bytes[0] | static_cast<uint32_t>(bytes[1]) << 8 | static_cast<uint32_t>(bytes[2]) << 16 |
           static_cast<uint32_t>(bytes[3]) << 24;
}

struct Wav {
    // Becomes true once a data chunk has been read whole. It says nothing of the format fields,
    // which stay zero when no usable fmt chunk came before the walk ended, so tests check those on
    // their own.
    bool ok;
    uint16_t channels, bits;
    uint32_t rate;
    std::vector<uint8_t> data;
};

// The fmt fields and the data chunk of a RIFF WAVE file.
Wav read_wav(const std::string& path) {
    const std::vector<uint8_t> file = read_file(path);
    Wav wav{};
    // Twelve bytes hold "RIFF", a size and "WAVE". The size is not examined; the walk below is
    // bounded by the real length of the file.
    if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0 || std::memcmp(&file[8], "WAVE", 4) != 0) {
        return wav;
    }
    for (size_t at = 12; at + 8 <= file.size();) {
        const uint32_t size = le32(&file[at + 4]);
        const uint8_t* body = &file[at + 8];
        // A chunk that claims more than the file holds ends the walk. A cut-off data chunk
        // therefore leaves ok false, while chunks already read are kept.
        if (at + 8 + size > file.size()) return wav;
        // The last field read, the bits per sample, ends at byte 16 of the body, so a shorter
        // chunk is passed over.
        if (std::memcmp(&file[at], "fmt ", 4) == 0 && size >= 16) {
            wav.channels = static_cast<uint16_t>(body[2] | body[3] << 8);
            wav.rate = le32(body + 4);
            wav.bits = static_cast<uint16_t>(body[14] | body[15] << 8);
        } else if (std::memcmp(&file[at], "data", 4) == 0) {
            wav.data.assign(body, body + size);
            wav.ok = true;
        }
        // RIFF pads chunks to an even length without counting the pad byte: a chunk of size 5
        // moves on by 8 + 5 + 1 = 14.
        at += 8 + size + (size & 1);
    }
    return wav;
}

// The PNG counterpart of le32, high byte first. It is used for chunk lengths and for the image
// size in IHDR.
uint32_t be32(const uint8_t* bytes) {
    return static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
           static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
}

struct Picture {
    uint32_t width, height;
    std::vector<uint8_t> rgb;  // top row first
    // Pixels lie row by row, three bytes each: in a picture 320 wide, (1, 2) starts at (2 * 320 +
    // 1) * 3 = 1923. There is no range check, so callers assert the picture's size before they use
    // it.
    const uint8_t* at(uint32_t x, uint32_t y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
};

// A PNG as capture writes it: 8-bit RGB, every row unfiltered. Empty when not.
Picture read_png(const std::string& path) {
    const std::vector<uint8_t> file = read_file(path);
    Picture picture{0, 0, {}};
    std::vector<uint8_t> packed;
    uint32_t width = 0, height = 0;
    // The walk begins after the 8-byte signature, which is not compared. A chunk that runs past
    // the end gives the empty picture.
    for (size_t at = 8; at + 12 <= file.size();) {
        const uint32_t length = be32(&file[at]);
        if (at + 12 + length > file.size()) return picture;
        const uint8_t* data = &file[at + 8];
        // Only 8 bits per channel with colour type 2, RGB, sets the size. With another format the
        // width stays 0 and the picture is refused below.
        if (std::memcmp(&file[at + 4], "IHDR", 4) == 0 && length >= 13 && data[8] == 8 && data[9] == 2) {
            width = be32(data);
            height = be32(data + 4);
        }
        if (std::memcmp(&file[at + 4], "IDAT", 4) == 0) packed.insert(packed.end(), data, data + length);
        at += 12 + length;
    }
    const size_t row = 1 + static_cast<size_t>(width) * 3;
    // One filter byte and the pixels: 2881 bytes for a row 960 wide. The buffer has exactly the
    // expected size, so a longer image makes uncompress fail and a shorter one is caught by the
    // comparison of sizes.
    std::vector<uint8_t> raw(row * height);
    uLongf size = raw.size();
    if (width == 0 || uncompress(raw.data(), &size, packed.data(), packed.size()) != Z_OK || size != raw.size()) {
        return picture;
    }
    for (uint32_t y = 0; y < height; ++y) {
        if (raw[y * row] != 0) return picture;
        picture.rgb.insert(picture.rgb.end(), &raw[y * row + 1], &raw[y * row + row]);
    }
    // The size is set last. After an early return rgb may already hold some rows, but width and
    // height are still 0, and that is how a caller tells a failure.
    picture.width = width;
    picture.height = height;
    return picture;
}

bool black(const uint8_t* pixel) { return pixel[0] == 0 && pixel[1] == 0 && pixel[2] == 0; }

class CaptureProgram : public TempFolderTest {
protected:
    // Runs a command line; its exit status, with stderr kept in `errors`.
    int run(const std::string& command) {
        // The log lives in the test's own folder and is removed before the return, so that later
        // listings of the folder show only what the program left.
        const std::string log = folder + "/.stderr";
        // The command goes through the shell, which is what lets tests put variable assignments in
        // front of it or redirect its output.
        const int status = std::system((command + " 2>" + log).c_str());
        const std::vector<uint8_t> text = read_file(log);
        errors.assign(text.begin(), text.end());
        std::filesystem::remove(log);
        // A command ended by a signal gives -1, which can't be mistaken for an exit status.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    int capture(const std::string& arguments) { return run(std::string(CAPTURE_PROGRAM) + " " + arguments); }
    std::vector<std::string> entries(const std::string& path) const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(path)) {
            names.push_back(entry.path().filename().string());
        }
        // Sorting puts the zero-padded frames in the order they were drawn and "sound.wav" after
        // them; tests rely on this to pick names by position.
        std::sort(names.begin(), names.end());
        return names;
    }
    // Holds the stderr of the latest run only; each run replaces it.
    std::string errors;
};

// The program runs twice with the same arguments in separate processes, and every file must match
// byte for byte, so nothing in the output may depend on the clock or on the folder's name.
TEST_F(CaptureProgram, ThreeSecondsAtThirtyFpsGiveNinetyFramesAndTheSpanOfSoundTheSameEachTime) {
    const std::string first = folder + "/first", second = folder + "/second";
    ASSERT_EQ(capture("--seconds 3 --fps 30 " + first), 0) << errors;
    ASSERT_EQ(capture("--seconds 3 --fps 30 " + second), 0) << errors;

    const std::vector<std::string> names = entries(first);
    // 3 * 30 frames and the sound make 91 entries; the last frame is number 89.
    ASSERT_EQ(names.size(), 91u);
    EXPECT_EQ(names.front(), "frame_00000.png");
    EXPECT_EQ(names[89], "frame_00089.png");
    EXPECT_EQ(names.back(), "sound.wav");
    const Wav wav = read_wav(first + "/sound.wav");
    ASSERT_TRUE(wav.ok);
    EXPECT_EQ(wav.channels, 2);
    EXPECT_EQ(wav.bits, 16);
    EXPECT_EQ(wav.rate, 44100u);
    // 3 seconds at 44100 are 132300 stereo pairs, each of 4 bytes.
    EXPECT_EQ(wav.data.size(), 132300u * 4);

    ASSERT_EQ(entries(second), names);
    for (const std::string& name : names) {
        // Compared inside EXPECT_TRUE so that a mismatch prints the file's name and not the
        // contents of two images.
        EXPECT_TRUE(read_file(first + "/" + name) == read_file(second + "/" + name)) << name;
    }
    // Not a still picture: the scene moves between frames.
    EXPECT_FALSE(read_file(first + "/frame_00000.png") == read_file(first + "/frame_00089.png"));
}

// At 25 frames a second each frame spans 44100 / 25 = 1764 pairs, so 50 frames cover the two
// seconds exactly. Only the sample data is compared, not the headers of the two files.
TEST_F(CaptureProgram, TheSoundIsWhatXmtoolRenderGivesForTheSameSpan) {
    const std::string shots = folder + "/shots", rendered = folder + "/render.wav";
    ASSERT_EQ(capture("--seconds 2 --fps 25 " + shots), 0) << errors;
    ASSERT_EQ(run(std::string(XMTOOL_PROGRAM) + " render -o " + rendered + " --seconds 2 -q >/dev/null"), 0) << errors;
    const Wav captured = read_wav(shots + "/sound.wav"), reference = read_wav(rendered);
    ASSERT_TRUE(captured.ok);
    ASSERT_TRUE(reference.ok);
    ASSERT_EQ(captured.data.size(), 2u * 44100 * 4);
    ASSERT_EQ(reference.data.size(), captured.data.size());
    EXPECT_TRUE(captured.data == reference.data);
    // The song is heard, not silence.
    EXPECT_NE(std::count(captured.data.begin(), captured.data.end(), 0), static_cast<long>(captured.data.size()));
}

// Two channels, one 16-row pattern at speed 3: a square note with a volume
// slide and a vibrato, so that any slip in pitch or level shows.
XmSong small_song() {
    XmSong song;
    song.channel_count = 2;
    // By XM timing a tick lasts 2.5 / 150 s, or 1/60 s, and a row of 3 ticks 0.05 s. The 16 rows
    // take 0.8 s, less than the two seconds the test captures.
    song.tempo = 3;
    song.bpm = 150;
    song.patterns.push_back(xm_empty_pattern(16));
    song.patterns[0].cells.resize(16 * 2);
    song.patterns[0].cells[0] = XmCell{49, 1, 0, 0x0A, 0x02};
    // Cells are stored row by row with one per channel, so index 2 * 4 + 1 is row 4 of the second
    // channel. Note 61 is an octave above 49, and it enters while the first channel's note is
    // sliding.
    song.patterns[0].cells[2 * 4 + 1] = XmCell{61, 1, 0x30, 4, 0x46};
    XmSample square;
    square.loop = 1;
    square.loop_length = 40;
    // Twenty frames high and twenty low make one period. The loop covers all 40, so the note holds
    // for as long as the pattern needs it.
    for (int i = 0; i < 40; ++i) square.frames.push_back(i < 20 ? 60 : -60);
    song.instruments.push_back(xm_one_sample_instrument(square));
    return song;
}

TEST_F(CaptureProgram, ASongFromAFileSoundsAsXmtoolRendersThatFile) {
    const std::string song = folder + "/small.xm", shots = folder + "/shots", rendered = folder + "/render.wav";
    const std::vector<uint8_t> bytes = xm_write(small_song());
    // The stream is a temporary, closed at the end of the statement; the file is complete before
    // the programs open it.
    std::ofstream(song, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    ASSERT_EQ(capture("--seconds 2 --fps 25 --song " + song + " " + shots), 0) << errors;
    ASSERT_EQ(run(std::string(XMTOOL_PROGRAM) + " render " + song + " -o " + rendered + " --seconds 2 -q >/dev/null"),
              0)
        << errors;
    const Wav captured = read_wav(shots + "/sound.wav"), reference = read_wav(rendered);
    ASSERT_TRUE(captured.ok);
    ASSERT_TRUE(reference.ok);
    ASSERT_EQ(captured.data.size(), 2u * 44100 * 4);
    EXPECT_TRUE(captured.data == reference.data);
    EXPECT_NE(std::count(captured.data.begin(), captured.data.end(), 0), static_cast<long>(captured.data.size()));
    // Not the embedded song.
    ASSERT_EQ(run(std::string(XMTOOL_PROGRAM) + " render -o " + folder + "/embedded.wav --seconds 2 -q >/dev/null"), 0);
    // Both programs agreeing would prove little if both had ignored the file and played the
    // embedded song, so that song is rendered too and has to differ.
    EXPECT_FALSE(read_wav(folder + "/embedded.wav").data == captured.data);
}

TEST_F(CaptureProgram, ASongFileThatDoesNotLoadIsAMissingSong) {
    // As with a missing resource: the box (recorded by the virtual platform),
    // a silent capture, exit 0; the reason goes to stderr.
    const std::string not_xm = folder + "/not.xm";
    std::ofstream(not_xm) << "not a song";
    struct Case {
        std::string song;
        const char* reason;
    } cases[] = {{folder + "/missing.xm", "the file could not be opened"}, {not_xm, "not an XM file"}};
    for (const Case& c : cases) {
        const std::string shots = folder + "/shots";
        // The previous case leaves its output under the same name, and without --force the capture
        // would refuse to replace it.
        std::filesystem::remove_all(shots);
        ASSERT_EQ(capture("--seconds 1 --fps 10 --song " + c.song + " " + shots), 0) << errors;
        // The message is matched with its opening bracket, which ties the reason to this song's
        // file.
        EXPECT_NE(errors.find(c.song + " did not load (" + c.reason), std::string::npos) << errors;
        const Wav wav = read_wav(shots + "/sound.wav");
        ASSERT_TRUE(wav.ok);
        // Every byte of the sound is zero, yet the file itself is a well-formed WAV.
        EXPECT_EQ(std::count(wav.data.begin(), wav.data.end(), 0), static_cast<long>(wav.data.size()));
    }
}

TEST_F(CaptureProgram, AVideoHoldsTheFramesAndTheSound) {
    // Both tools are needed: ffmpeg for the capture, ffprobe to look into the result. Without
    // either one the test is skipped, not failed.
    if (std::system("command -v ffmpeg >/dev/null && command -v ffprobe >/dev/null") != 0) {
        GTEST_SKIP() << "ffmpeg is not installed";
    }
    const std::string video = folder + "/intro.mp4", report = folder + "/streams.txt";
    ASSERT_EQ(capture("--seconds 2 --fps 30 --scale 2 " + video), 0) << errors;
    // Checked before ffprobe runs, since its report is written to this same folder. No separate
    // frames or sound file may be left beside the video.
    EXPECT_EQ(entries(folder), std::vector<std::string>{"intro.mp4"});
    ASSERT_EQ(run("ffprobe -v error -count_frames -show_entries "
                  "stream=codec_type,width,height,nb_read_frames,sample_rate,channels -of default=nw=1 " +
                  video + " >" + report),
              0)
        << errors;
    const std::vector<uint8_t> text = read_file(report);
    const std::string streams(text.begin(), text.end());
    EXPECT_NE(streams.find("codec_type=video"), std::string::npos) << streams;
    EXPECT_NE(streams.find("width=640"), std::string::npos) << streams;
    EXPECT_NE(streams.find("height=480"), std::string::npos) << streams;
    // ffprobe counts the frames by decoding them, so this is what the stream really holds: 2
    // seconds at 30 are 60.
    EXPECT_NE(streams.find("nb_read_frames=60"), std::string::npos) << streams;
    EXPECT_NE(streams.find("codec_type=audio"), std::string::npos) << streams;
    EXPECT_NE(streams.find("sample_rate=44100"), std::string::npos) << streams;
    EXPECT_NE(streams.find("channels=2"), std::string::npos) << streams;
}

// --size sets the view as the Linux intro does in a window of that size: the
// whole frame, the scene's own bars across it, points and lines grown with
// the height. At 4:3 that is the same picture as a whole --scale.
TEST_F(CaptureProgram, AFourByThreeSizeDrawsWhatThatScaleDraws) {
    const std::string sized = folder + "/sized", scaled = folder + "/scaled";
    ASSERT_EQ(capture("--seconds 1 --fps 10 --size 960x720 " + sized), 0) << errors;
    ASSERT_EQ(capture("--seconds 1 --fps 10 --scale 3 " + scaled), 0) << errors;
    const std::vector<std::string> names = entries(sized);
    // Ten frames and the sound.
    ASSERT_EQ(names.size(), 11u);
    ASSERT_EQ(entries(scaled), names);
    for (const std::string& name : names) {
        EXPECT_TRUE(read_file(sized + "/" + name) == read_file(scaled + "/" + name)) << name;
    }
    // Equal files could still share a wrong size, so the size is read from one of them as well.
    const Picture last = read_png(sized + "/frame_00009.png");
    EXPECT_EQ(last.width, 960u);
    EXPECT_EQ(last.height, 720u);
}

// Wider than 4:3 the height sets the scale, so the middle of a 1920 x 1080
// frame is the 1440 x 1080 frame (but for a few edge pixels where lines are
// clipped at other places) and the sides show more of the scene, not bands.
TEST_F(CaptureProgram, AWideSizeKeepsTheMiddleAndShowsMoreSceneAtTheSides) {
    // Both captures have the same height and differ only in width, which leaves (1920 - 1440) / 2
    // = 240 more columns on each side of the wide one.
    const std::string wide = folder + "/wide", narrow = folder + "/narrow";
    ASSERT_EQ(capture("--seconds 1 --fps 10 --size 1920x1080 " + wide), 0) << errors;
    ASSERT_EQ(capture("--seconds 1 --fps 10 --size 1440x1080 " + narrow), 0) << errors;
    for (const char* name : {"frame_00000.png", "frame_00009.png"}) {
        SCOPED_TRACE(name);
        const Picture w = read_png(wide + "/" + name), n = read_png(narrow + "/" + name);
        ASSERT_EQ(w.width, 1920u);
        ASSERT_EQ(w.height, 1080u);
        ASSERT_EQ(n.width, 1440u);
        ASSERT_EQ(n.height, 1080u);
        size_t differing = 0;
        for (uint32_t y = 0; y < 1080; ++y) {
            // Column x of the narrow frame lies at x + 240 in the wide one. A pixel counts once,
            // however many of its channels differ.
            for (uint32_t x = 0; x < 1440; ++x) differing += std::memcmp(w.at(x + 240, y), n.at(x, y), 3) != 0;
        }
        // One percent of the narrow frame, 15552 pixels, is the allowance for the lines clipped
        // elsewhere.
        EXPECT_LT(differing, 1440u * 1080 / 100);
        // The top bar spans the whole width; below it both sides show the
        // dark blue clear colour (0, 0, 0.3), with no band at the sides.
        for (uint32_t x = 0; x < 1920; x += 7) EXPECT_TRUE(black(w.at(x, 20))) << x;
        // Two columns from each edge, below the bar. A blue of 0.3 is 76.5 of 255, so the
        // tolerance takes in either rounding; a black band would read 0.
        for (uint32_t x : {2u, 1917u}) {
            const uint8_t* side = w.at(x, 200);
            EXPECT_EQ(side[0], 0) << x;
            EXPECT_NEAR(side[2], 76, 2) << x;
        }
    }
}

// Exit status 2 marks a command line that was refused, as opposed to the 1 of a capture that
// failed. The cases are a zero side, an odd width for a video, and both size options at once.
TEST_F(CaptureProgram, ABadSizeIsAUsageErrorThatMakesNothing) {
    for (const std::string& arguments : {"--size 1920x0 " + folder + "/a", "--size 1921x1080 " + folder + "/b.mp4",
                                        "--size 640x480 --scale 2 " + folder + "/c"}) {
        EXPECT_EQ(capture("--seconds 1 " + arguments), 2) << arguments;
        // "--s" begins both --size and --scale, so the message passes whichever of the two it
        // names.
        EXPECT_NE(errors.find("--s"), std::string::npos) << arguments << ": " << errors;
        EXPECT_TRUE(entries(folder).empty()) << arguments;
    }
}

TEST_F(CaptureProgram, ErrorsSayWhyExitWithOneAndLeaveNothingBehind) {
    // Serves twice: as the existing output of the first case, and as the one entry that has to
    // survive all of them.
    const std::string kept = folder + "/kept";
    std::filesystem::create_directory(kept);
    std::ofstream(kept + "/mine.txt") << "mine";
    struct Case {
        const char* what;
        std::string command;
        const char* message;
    } cases[] = {
        {"existing output", std::string(CAPTURE_PROGRAM) + " --seconds 1 " + kept, "--force"},
        {"no ffmpeg", "PATH=" + folder + "/nowhere " + CAPTURE_PROGRAM + " --seconds 1 " + folder + "/a.mp4",
         "ffmpeg"},
        {"no GL", "__EGL_VENDOR_LIBRARY_FILENAMES=/nonexistent.json " + std::string(CAPTURE_PROGRAM) +
                      " --seconds 1 " + folder + "/b",
         "OpenGL"},
        {"no such folder", std::string(CAPTURE_PROGRAM) + " --seconds 1 " + folder + "/missing/c", "cannot"},
    };
    // Each command is well formed and fails for what it finds around it. The assignments in front
    // of a command hold for that command alone, so the next case gets the usual environment back.
    for (const Case& test : cases) {
        EXPECT_EQ(run(test.command), 1) << test.what;
        EXPECT_NE(errors.find(test.message), std::string::npos) << test.what << ": " << errors;
        EXPECT_EQ(entries(folder), std::vector<std::string>{"kept"}) << test.what;
    }
    // The refused output must also be untouched inside, not merely still there.
    EXPECT_EQ(entries(kept), std::vector<std::string>{"mine.txt"});
}

// Lengths and frame rates beyond what capture takes, or not whole numbers at
// all (less than a frame, absurdly large, not finite): a usage error that
// says the range, before anything is made.
TEST_F(CaptureProgram, SecondsAndFramesPerSecondOutsideTheirRangeAreAUsageError) {
    // 601 and 241 lie just past the upper ends. The value of twenty nines doesn't fit in 64 bits,
    // so a parser that wraps or clamps it would show here; inf and nan are words that a
    // floating-point parser would accept.
    struct Case {
        const char* option;
        const char* value;
        const char* range;
    } cases[] = {
        {"--seconds", "0.00001", "from 1 to 600"}, {"--seconds", "0", "from 1 to 600"},
        {"--seconds", "-1", "from 1 to 600"},      {"--seconds", "601", "from 1 to 600"},
        {"--seconds", "1e300", "from 1 to 600"},   {"--seconds", "inf", "from 1 to 600"},
        {"--seconds", "nan", "from 1 to 600"},     {"--seconds", "99999999999999999999", "from 1 to 600"},
        {"--fps", "0.5", "from 1 to 240"},         {"--fps", "0", "from 1 to 240"},
        {"--fps", "241", "from 1 to 240"},         {"--fps", "1e300", "from 1 to 240"},
        {"--fps", "-inf", "from 1 to 240"},        {"--fps", "nan", "from 1 to 240"},
    };
    for (const Case& test : cases) {
        const std::string line = std::string(test.option) + " " + test.value;
        EXPECT_EQ(capture(line + " " + folder + "/shots"), 2) << line;
        EXPECT_NE(errors.find(test.range), std::string::npos) << line << ": " << errors;
        EXPECT_TRUE(entries(folder).empty()) << line;
    }
}

// OUTPUT -: the frames alone, raw RGBA on stdout, each the folder's PNG
// frame with its alpha; nothing else is written, and stdout carries nothing
// but the frames.
TEST_F(CaptureProgram, RawFramesOnStdoutAreTheFolderFramesWithNothingBeside) {
    const std::string shots = folder + "/shots", raw = folder + "/raw";
    ASSERT_EQ(capture("--seconds 1 --fps 8 " + shots), 0) << errors;
    ASSERT_EQ(capture("--seconds 1 --fps 8 - >" + raw), 0) << errors;
    EXPECT_EQ(entries(folder), (std::vector<std::string>{"raw", "shots"}));
    const std::vector<uint8_t> frames = read_file(raw);
    const size_t frame_bytes = 320 * 240 * 4;
    ASSERT_EQ(frames.size(), 8 * frame_bytes);
    for (int frame = 0; frame < 8; ++frame) {
        char name[32];
        std::snprintf(name, sizeof name, "/frame_%05d.png", frame);
        const Picture drawn = read_png(shots + name);
        ASSERT_EQ(drawn.rgb.size(), 320u * 240 * 3) << name;
        bool same = true;
        for (size_t pixel = 0; pixel < 320 * 240 && same; ++pixel) {
            same = std::memcmp(&frames[frame * frame_bytes + pixel * 4], &drawn.rgb[pixel * 3], 3) == 0;
        }
        EXPECT_TRUE(same) << name;
    }
}

TEST_F(CaptureProgram, AnInterruptedCaptureLeavesNothingBehind) {
    const std::string shots = folder + "/shots";
    // Forked by hand because the test needs the process id to send a signal while the capture
    // runs; run() would wait for it to end. The 60 seconds asked for give it plenty left to draw
    // when the signal comes.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        execl(CAPTURE_PROGRAM, CAPTURE_PROGRAM, "--seconds", "60", shots.c_str(), static_cast<char*>(nullptr));
        // Reached only when the exec fails. It leaves the child at once, without running the rest
        // of the test program a second time.
        _exit(127);
    }
    // Interrupt it once its first frame is on disk under the temporary name.
    bool started = false;
    // At most 6000 waits of 10 ms, about a minute. The temporary name is not assumed: every entry
    // of the folder is tried for a first frame.
    for (int wait = 0; wait < 6000 && !started; ++wait) {
        for (const std::string& name : entries(folder)) {
            const std::string temporary = folder + "/" + name;
            started = started || std::filesystem::exists(temporary + "/frame_00000.png");
        }
        if (!started) usleep(10000);
    }
    // Sent even when no frame was seen, so that the child is ended and collected before the
    // expectation on `started` can report it.
    kill(child, SIGINT);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(started);
    // The program must end by its own exit, not be killed by the signal: only then has it had the
    // chance to remove its unfinished folder.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_TRUE(entries(folder).empty());
}

}  // namespace
