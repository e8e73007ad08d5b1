// rsmhost's command line: the options every command takes, the command
// table with each command's arguments, options and help, and the parser.
#pragma once

#include "world/world_file.h"

#include <cstdio>
#include <map>
#include <optional>
#include <utility>
#include <string>
#include <vector>

namespace rsmhost {

struct Run;

struct OptionSpec {
    const char* name;  // "--tlim"
    const char* value; // "MS", or null for a flag
    const char* help;
};

// What a command needs around it: main connects to the world for the last
// two kinds, and starts the library only for Library.  Standalone commands
// need neither and print on their own.
enum class Kind { Help, Demo, InitWorld, Service, Standalone, WorldOnly, Library };

struct LibraryCall; // commands/library_command.h

// The pool that a library command's session is opened on.  On a library
// argument, a session that rsmLibInitialize opened although the pool is
// missing (147) will do: the pool commands build or remove that pool.
enum class SessionOn { NoPool, ConfiguredPool, LibraryArgument };

// What the hint after a failed library call is about: the name in the
// first argument, the volume argument's ids, or the library pool named in the
// first argument.
enum class HintAbout { Nothing, NameArgument, Volume, Pool };

// The volume that an id-taking library command works on: the argument at
// index (or the volume obtained last when it is left out); allocated: the
// volume must be allocated.
struct VolumeArgument {
    int index = -1; // no volume argument
    bool allocated = true;
};

// A row of the command table.  Every command has a handler: run, or for a
// library command whose work is one entry point call, invoke, which the
// frame around it (volume argument, library started, session opened and
// closed, the call reported, a hint on failure, the exit status) serves.
struct CommandSpec {
    Kind kind = Kind::Standalone;
    const char* name = "";
    const char* arguments = ""; // "LIBRARY MEDIATYPE", "[VOLUME]"
    const char* summary = "";   // after "ENTRYPOINT: " for library commands
    const char* help = "";
    size_t minArgs = 0;
    size_t maxArgs = 0;
    std::vector<OptionSpec> options = {};
    int (*run)(Run& run) = nullptr;

    // Library commands.
    const char* entryPoint = nullptr; // "rsmAllocateFromScratch"
    SessionOn session = SessionOn::ConfiguredPool;
    VolumeArgument volume = {};
    HintAbout hint = HintAbout::Nothing;
    int (*prepare)(LibraryCall& call) = nullptr; // before the library starts: an exit status
    int (*invoke)(LibraryCall& call) = nullptr;  // the entry point's code

    // Long text output, shown through the pager on a terminal.
    bool paged = false;

    // Pairs of options that ask for two different things at once (a global
    // option such as --json counts too); the command refuses them together.
    std::vector<std::pair<const char*, const char*>> conflicts = {};
};

// "rsmAllocateFromScratch: allocate a new volume", or the summary alone.
std::string summaryText(const CommandSpec& command);

const std::vector<CommandSpec>& commands();

// The options that every command takes.
struct GlobalOption {
    const char* name;
    const char* value; // null for a flag
    const char* help;
};
const std::vector<GlobalOption>& globalOptions();
const CommandSpec* findCommand(const std::string& name);

struct Invocation {
    const CommandSpec* command = nullptr;
    std::vector<std::string> args;
    std::map<std::string, std::string> options; // the command's own options; a flag maps to ""
    std::string world = "rsmworld.db";
    std::string worldFrom = "default"; // what named the world: "--world", "RSMSIM_WORLD" or "default"
    std::optional<std::string> top, appl, instance, pool, trace;
    bool json = false;
    bool help = false;
    bool quiet = false;   // -q: only the command's main call
    bool version = false; // --version
    bool verbose = false; // -v: say which world is in use, and how it was chosen
    bool noPager = false; // --no-pager

    bool has(const std::string& option) const { return options.count(option) != 0; }
};

// Parses argv.  On a usage error, error names it and nothing is returned.
std::optional<Invocation> parseCommandLine(int argc, char** argv, std::string& error);

// The configuration of this run: the stored one with the options applied.
Config effectiveConfig(const Config& stored, const Invocation& invocation);

// "--tlim 60000": decimal, or hexadecimal after 0x, up to 4294967295.
std::optional<DWORD> parseDword(const std::string& text);

std::string usageText();
// The paragraphs that describe rsmhost as a whole, the first an overview.
const std::vector<std::string>& overviewParagraphs();
// text in lines of at most width columns, the second and later indented.
std::string wrapped(const std::string& text, size_t width, const std::string& indent);
std::string commandHelpText(const CommandSpec& command);
inline void printUsage(std::FILE* out) { std::fputs(usageText().c_str(), out); }
inline void printCommandHelp(std::FILE* out, const CommandSpec& command)
{
    std::fputs(commandHelpText(command).c_str(), out);
}

// Exit statuses, each with one meaning.
constexpr int kExitSuccess = 0;         // the library answered 0
constexpr int kExitLibraryFailed = 1;   // the library answered another code
constexpr int kExitUsage = 2;           // bad arguments
constexpr int kExitWorldRefused = 3;    // the world refused: a file that is no world, a change it cannot take
constexpr int kExitWorldUnwritable = 4; // the world (or a file asked for) could not be written
constexpr int kExitNotFound = 5;        // a name or id names nothing in the world, or a file is missing
constexpr int kExitUnreachable = 6;     // the world's service could not be started or reached

// The exit statuses with their meanings, in order: --help, the manual page
// and the guides all print this list.
struct ExitStatus {
    int code;
    const char* meaning;
};
const std::vector<ExitStatus>& exitStatuses();

// The closest of the candidates to a mistyped word, when one is close.
std::optional<std::string> closest(const std::string& word, const std::vector<std::string>& candidates);

} // namespace rsmhost
