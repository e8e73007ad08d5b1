// rsmhost through its real binary: each case in a temporary directory of
// its own that holds the world database (and its service's socket).
#pragma once

#include <gtest/gtest.h>

#include <rsmsim/client.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace rsmhost_test {

namespace fs = std::filesystem;
using Json = nlohmann::json;

struct Ran {
    int status = -1;
    std::string out;
    std::string err;
};

inline std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void writeFile(const fs::path& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

class Rsmhost : public ::testing::Test {
  protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "rsmhost-test-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override
    {
        std::string error;
        rsmsim::stopWorldService(worldPath().string(), error); // returns once no service touches the files
        fs::remove_all(dir_);
    }

    // Runs rsmhost in the case's directory with extra environment entries
    // ("NAME=value"); TMPDIR points into the directory as well.
    Ran run(const std::vector<std::string>& args, const std::vector<std::string>& env = {})
    {
        fs::path out = dir_ / ".out";
        fs::path err = dir_ / ".err";
        pid_t child = ::fork();
        if (child == 0) {
            if (::chdir(dir_.c_str()) != 0) std::_Exit(125);
            std::FILE* o = std::freopen(out.c_str(), "w", stdout);
            std::FILE* e = std::freopen(err.c_str(), "w", stderr);
            if (!o || !e) std::_Exit(125);
            ::setenv("TMPDIR", dir_.c_str(), 1);
            for (const auto& entry : env)
                ::putenv(const_cast<char*>(entry.c_str()));
            std::vector<char*> argv{const_cast<char*>(RSMHOST_BINARY)};
            for (const auto& arg : args)
                argv.push_back(const_cast<char*>(arg.c_str()));
            argv.push_back(nullptr);
            ::execv(RSMHOST_BINARY, argv.data());
            std::_Exit(126);
        }
        int wait = 0;
        ::waitpid(child, &wait, 0);
        Ran ran;
        ran.status = WIFEXITED(wait) ? WEXITSTATUS(wait) : 128 + WTERMSIG(wait);
        ran.out = readFile(out);
        ran.err = readFile(err);
        fs::remove(out);
        fs::remove(err);
        return ran;
    }

    // Runs a command with --json and hands back its document.
    Json runJson(std::vector<std::string> args, int expectedStatus = 0)
    {
        args.push_back("--json");
        Ran ran = run(args);
        EXPECT_EQ(ran.status, expectedStatus) << args[0] << "\n" << ran.out << ran.err;
        Json doc = Json::parse(ran.out, nullptr, false);
        EXPECT_FALSE(doc.is_discarded()) << ran.out;
        return doc;
    }

    // The code of the last call of an entry point in a --json document.
    static int codeOf(const Json& doc, const std::string& entry)
    {
        int code = -1;
        for (const auto& call : doc["calls"])
            if (call["entry"] == entry) code = call["code"];
        return code;
    }

    fs::path worldPath() const { return dir_ / "rsmworld.db"; }
    // The world as export writes it.
    Json exported()
    {
        Ran ran = run({"export"});
        EXPECT_EQ(ran.status, 0) << ran.err;
        return Json::parse(ran.out, nullptr, false);
    }
    Json world() { return exported()["world"]; }

    fs::path dir_;
};

} // namespace rsmhost_test
