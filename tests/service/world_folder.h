// A test's own folder with the path of a world's database in it.  At the
// end the test's process serves no world of its own any more, the world's
// service is stopped, and the folder goes.
#pragma once

#include <gtest/gtest.h>

#include <rsmsim/client.h>

#include <cstdlib>
#include <filesystem>
#include <string>

class WorldFolderTest : public ::testing::Test {
  protected:
    explicit WorldFolderTest(const char* prefix) : prefix_(prefix) {}

    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / (prefix_ + "-XXXXXX")).string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        world_ = (dir_ / "world.db").string();
    }
    void TearDown() override
    {
        std::string error;
        rsmsim::useLocalWorld();
        rsmsim::stopWorldService(world_, error); // returns once no service touches the files
        std::filesystem::remove_all(dir_);
    }

    std::filesystem::path dir_;
    std::string world_;

  private:
    std::string prefix_;
};
