// A fixture that gives each test a fresh folder under /tmp, removed after the
// test. Test thread only.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

class TempFolderTest : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/capture_test_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    std::string folder;
};
