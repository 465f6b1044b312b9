// A fresh temporary folder per test, removed afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (std::filesystem::temp_directory_path() / "common_tests_XXXXXX").string();
    // mkdtemp writes the final name over the X's, so it needs a writable buffer, and root is set
    // only once that has worked.
    ASSERT_NE(mkdtemp(&templ[0]), nullptr);
    root = templ;
  }
  void TearDown() override {
    std::error_code ec;
    // With the error_code overload a failed removal is reported in ec instead of thrown, so it
    // can't fail a test.
    std::filesystem::remove_all(root, ec);
  }
  std::string Path(const std::string& rel) const { return root + "/" + rel; }
  void Write(const std::string& rel, const std::string& text) const {
    std::ofstream(Path(rel), std::ios::binary) << text;
  }
  std::string root;
};
