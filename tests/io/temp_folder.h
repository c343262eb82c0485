/*
 * Gives each test a root folder named from the process id and the test name, so test processes
 * running side by side do not share files.
 */
#pragma once
// A fresh folder per test under the system's temporary folder, removed afterwards.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "engine/io/files.h"

class TempFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = (std::filesystem::temp_directory_path() /
            ("kl_io_" + std::to_string(getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name()))
               .string();
    // Process ids get reused, so leftovers of a killed run are cleared first.
    std::filesystem::remove_all(root);
    ASSERT_TRUE(engine::Files::createFolders(root));
  }
  void TearDown() override { std::filesystem::remove_all(root); }
  std::string root;
};
