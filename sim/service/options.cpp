/*
 * Fills an Options from the environment and then from the arguments, and tells the caller by the
 * returned Parsed whether to run, to print something or to give up. Arguments come second so that
 * they override the environment; --tcp and --web can only switch on, so they also win over a
 * variable set to 0. Options is written as parsing goes on, so after any result but Run it may be
 * half filled.
 */
#include "service/options.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace rsmsim::service {

const char* const kUsage =
    "usage: rsmsimd --world FILE [--idle SECONDS] [--tcp] [--web] [--foreground] [--ready-fd N]\n"
    "       rsmsimd --help | --version\n"
    "\n"
    "Serves the world in the database FILE to every process of its owner on the\n"
    "Unix socket FILE.sock; one service runs per world (it holds FILE.lock).\n"
    "\n"
    "  --world FILE      the world database (made with the default world when no\n"
    "                    file is there; an existing file must be a world)\n"
    "  --idle SECONDS    end after SECONDS without a client (default 30, or\n"
    "                    RSMSIM_IDLE_SECONDS); 0: never end for idleness\n"
    "  --tcp             serve on a port of 127.0.0.1 as well, for programs under\n"
    "                    Wine (or RSMSIM_TCP=1); its port and token go in FILE.tcp\n"
    "  --web             serve the operator's console on a port of 127.0.0.1 (or\n"
    "                    RSMSIM_WEB=1); its address with its token goes in FILE.web\n"
    "  --foreground      write the log on standard error as well as in FILE.log\n"
    "  --ready-fd N      write \"ready\", or why the service cannot start, to\n"
    "                    descriptor N and close it\n"
    "\n"
    "Exit status: 0 after a normal end, 1 when the service cannot start or its\n"
    "database failed, 2 for wrong arguments, 3 when another service serves FILE.\n";

namespace {

// A whole decimal number from 0 to most, nothing else.
bool number(const char* text, int most, int& value)
{
    // The first character must be a digit because strtol by itself skips blanks and takes a sign:
    // " 5" and "+5" are refused here. The empty text is tested apart, since strchr also finds the
    // terminating zero.
    if (!*text || std::strchr("0123456789", *text) == nullptr) return false;
    // strtol sets errno on overflow but never clears it, so an old error would refuse a good
    // number.
    errno = 0;
    char* end = nullptr;
    long parsed = std::strtol(text, &end, 10);
    // The end test refuses trailing text such as "30s". value is written only after every test, so
    // a refused text leaves it as it was.
    if (errno != 0 || *end != '\0' || parsed < 0 || parsed > most) return false;
    value = static_cast<int>(parsed);
    return true;
}

// One year, 31,536,000 seconds, which fits an int.
constexpr int kMostIdle = 365 * 24 * 3600;

} // namespace

Parsed parseOptions(int argc, char** argv, Options& options, std::string& error)
{
    // A variable set to nothing counts as unset and keeps the default.
    if (const char* idle = std::getenv("RSMSIM_IDLE_SECONDS"); idle && *idle) {
        if (!number(idle, kMostIdle, options.idleSeconds)) {
            error = std::string("RSMSIM_IDLE_SECONDS=") + idle + " is not a number of seconds";
            return Parsed::Wrong;
        }
    }
    // Unset leaves the option alone; empty or "0" turns it off, and any other text turns it on,
    // even "no".
    if (const char* tcp = std::getenv("RSMSIM_TCP")) options.tcp = *tcp && std::strcmp(tcp, "0") != 0;
    if (const char* web = std::getenv("RSMSIM_WEB")) options.web = *web && std::strcmp(web, "0") != 0;
    for (int i = 1; i < argc; ++i) {
        std::string name = argv[i];
        // Returns at once: later arguments are not looked at, and --world is not asked for.
        if (name == "--help" || name == "-h") return Parsed::Help;
        if (name == "--version") return Parsed::Version;
        if (name == "--tcp") {
            options.tcp = true;
            continue;
        }
        if (name == "--web") {
            options.web = true;
            continue;
        }
        if (name == "--foreground") {
            options.foreground = true;
            continue;
        }
        // Tested before the value is looked for, so that an unknown last argument is called
        // unknown, not short of a value.
        if (name != "--world" && name != "--idle" && name != "--ready-fd") {
            error = "unknown argument " + name;
            return Parsed::Wrong;
        }
        if (i + 1 >= argc) {
            error = name + " needs a value";
            return Parsed::Wrong;
        }
        // Steps over the value, so that the loop does not read it as an argument of its own.
        const char* value = argv[++i];
        if (name == "--world") {
            options.world = value;
        } else if (name == "--idle") {
            if (!number(value, kMostIdle, options.idleSeconds)) {
                error = std::string("--idle ") + value + ": a number of seconds, 0 for never";
                return Parsed::Wrong;
            }
        } else if (!number(value, INT_MAX, options.readyFd)) {
            error = std::string("--ready-fd ") + value + ": a descriptor number";
            return Parsed::Wrong;
        }
    }
    // Catches an empty name after --world as well as a missing one.
    if (options.world.empty()) {
        error = "--world FILE is required";
        return Parsed::Wrong;
    }
    return Parsed::Run;
}

} // namespace rsmsim::service
