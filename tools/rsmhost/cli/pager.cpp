// The pager: a child whose standard input is our standard output.
#include "cli/pager.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

namespace rsmhost {

namespace {

pid_t pager = -1;

void waitForPager()
{
    std::fflush(stdout);
    ::close(STDOUT_FILENO); // the pager sees the end of its input
    int status = 0;
    while (::waitpid(pager, &status, 0) < 0 && errno == EINTR) {
    }
}

} // namespace

void startPager()
{
    if (pager >= 0 || !::isatty(STDOUT_FILENO)) return;
    const char* named = std::getenv("PAGER");
    std::string command = named ? named : "less";
    if (command.empty() || command == "cat") return;
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) return;
    std::fflush(stdout);
    pid_t child = ::fork();
    if (child < 0) {
        ::close(pipeEnds[0]);
        ::close(pipeEnds[1]);
        return;
    }
    if (child == 0) {
        ::dup2(pipeEnds[0], STDIN_FILENO);
        ::close(pipeEnds[0]);
        ::close(pipeEnds[1]);
        // less: quit when it fits on one screen, keep colours, leave the
        // screen as it was.
        ::setenv("LESS", std::getenv("LESS") ? std::getenv("LESS") : "FRX", 1);
        ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        std::_Exit(127);
    }
    ::dup2(pipeEnds[1], STDOUT_FILENO);
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    pager = child;
    std::signal(SIGPIPE, SIG_IGN); // a pager quit early ends the output, not rsmhost
    std::atexit(waitForPager);
}

} // namespace rsmhost
