// The memory stream, the callback table and the resource callbacks.
#include <gtest/gtest.h>

#include <cstring>

#include "song/memory_stream.h"
#include "song/song_file.h"

namespace {

// These tests drive memory streams directly, then through the callback table that the songfile
// functions call. The buffer is shared: the first test fills it with its own indexes, so a byte's
// value tells where it was read, and later it serves as a dummy handle. The callback table is
// global, so a test sets it before opening anything and leaves it empty at its end.
uint8_t fifty[50];

MemoryStream stream_at(int32_t position) { return MemoryStream{50, position, fifty}; }

TEST(MemoryStream, ReadsStopAtTheEndAndLeaveTheRestOfTheBuffer) {
    for (int i = 0; i < 50; ++i) fifty[i] = static_cast<uint8_t>(i);
    // Two bytes remain at position 48, so a read of 4 returns 2 and the last two filler bytes must
    // survive.
    MemoryStream stream = stream_at(48);
    uint8_t buffer[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    EXPECT_EQ(memory_stream_read(&stream, buffer, 4), 2);
    EXPECT_EQ(stream.position, 50);
    EXPECT_EQ(buffer[0], 48);
    EXPECT_EQ(buffer[1], 49);
    EXPECT_EQ(buffer[2], 0xAA);
    EXPECT_EQ(memory_stream_read(&stream, buffer, 4), 0);
    EXPECT_EQ(buffer[0], 48);

    MemoryStream start = stream_at(0);
    EXPECT_EQ(memory_stream_read(&start, buffer, 0), 0);
    EXPECT_EQ(memory_stream_read(&start, buffer, -5), 0);
    EXPECT_EQ(start.position, 0);
}

TEST(MemoryStream, SeeksStayInsideTheStream) {
    // Origin 0 counts from the start, 1 from the current position and 2 from the end; another
    // origin leaves the position alone. Results are held between 0 and 50, even where 7 +
    // INT32_MAX would overflow 32 bits.
    struct Case {
        int32_t from, offset;
        int8_t origin;
        int32_t expected;
    } cases[] = {
        {0, 100, 0, 50}, {0, -10, 2, 40}, {7, 3, 1, 10}, {7, 5, 3, 7},
        {7, -100, 1, 0}, {7, -1, 0, 0}, {7, INT32_MAX, 1, 50}, {7, INT32_MIN, 2, 0},
    };
    for (const Case& c : cases) {
        MemoryStream stream = stream_at(c.from);
        memory_stream_seek(&stream, c.offset, c.origin);
        EXPECT_EQ(stream.position, c.expected) << c.from << " " << c.offset << " " << int(c.origin);
    }
}

void* fake_open(const char*) { return fifty; }
void fake_close(void*) {}
int32_t fake_read(void*, int32_t, void*) { return 0; }
void fake_seek(void*, int32_t, int8_t) {}
int32_t fake_tell(void*) { return 0; }

TEST(FileCallbacks, AnyNullCallbackClearsAllFive) {
    set_file_callbacks(fake_open, fake_close, fake_read, fake_seek, fake_tell);
    EXPECT_EQ(file_callbacks.open, fake_open);
    // The table was full a moment ago, so this shows that one null wipes the old entries too. The
    // calls below must then return null or 0 instead of calling through a null pointer.
    set_file_callbacks(fake_open, fake_close, fake_read, fake_seek, nullptr);
    EXPECT_EQ(file_callbacks.open, nullptr);
    EXPECT_EQ(file_callbacks.close, nullptr);
    EXPECT_EQ(file_callbacks.read, nullptr);
    EXPECT_EQ(file_callbacks.seek, nullptr);
    EXPECT_EQ(songfile_open("XM"), nullptr);
    EXPECT_EQ(songfile_read(fifty, 4, nullptr), 0);
    EXPECT_EQ(songfile_tell(nullptr), 0);
    songfile_seek(nullptr, 4, 0);
    songfile_close(nullptr);
}

TEST(ResourceCallbacks, OpenTheEmbeddedSongOrAnEmptyStream) {
    set_file_callbacks(resource_open, resource_close, resource_read, resource_seek, resource_tell);
    SongFile* song = songfile_open("XM");
    ASSERT_NE(song, nullptr);
    char id[17];
    EXPECT_EQ(songfile_read(id, 17, song), 17);
    EXPECT_EQ(std::memcmp(id, "Extended Module: ", 17), 0);
    EXPECT_EQ(songfile_tell(song), 17);
    songfile_close(song);

    // An unknown name still gives a handle, with a size of 0, so it has to be closed like a real
    // one.
    SongFile* missing = songfile_open("NOPE");
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(static_cast<MemoryStream*>(missing->handle)->size, 0);
    EXPECT_EQ(songfile_read(id, 17, missing), 0);
    songfile_close(missing);

    MemoryStream font;
    memory_stream_open(&font, RESOURCE_TYPE_RCDATA, 110);
    EXPECT_EQ(font.size, 4096);
    set_file_callbacks(nullptr, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace
