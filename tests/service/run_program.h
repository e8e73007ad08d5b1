// Runs a program to its end as this process's child, its standard output
// and standard error each sent to a file (or /dev/null), or left where this
// process's go when the path is empty.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// The program's exit status, or 128 and the signal that ended it.
inline int runProgram(const std::string& program, std::vector<std::string> args, const std::filesystem::path& out,
                      const std::filesystem::path& err)
{
    pid_t child = ::fork();
    if (child == 0) {
        if (!out.empty() && !std::freopen(out.c_str(), "w", stdout)) std::_Exit(125);
        if (!err.empty() && !std::freopen(err.c_str(), "w", stderr)) std::_Exit(125);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (auto& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        std::_Exit(126);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
