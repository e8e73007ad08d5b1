// rsmhost: the host application's command line over the library and the
// RSM stand-in, whose world is a database that its service shares with
// every process.
#include "cli/cli.h"
#include "cli/output.h"
#include "cli/pager.h"
#include "commands/handlers.h"
#include "commands/library_command.h"
#include "commands/run.h"
#include "world/world_file.h"

#include <rsmsim/client.h>
#include <rsmsim/control.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <sstream>

#include <fcntl.h>
#include <unistd.h>

using namespace rsmhost;

namespace {

// The file that a world path names: a symbolic link is followed, so that
// the database (and the files beside it) are the link's target and the link
// stays a link.
std::string worldTarget(const std::string& path)
{
    namespace fs = std::filesystem;
    fs::path at = path;
    std::error_code error;
    for (int hops = 0; hops < 40 && fs::is_symlink(at, error); ++hops) {
        fs::path target = fs::read_symlink(at, error);
        if (error) break;
        at = target.is_absolute() ? target : at.parent_path() / target;
    }
    return at.string();
}

// The command's name as far as argv shows it, for the document of a
// command line that does not parse.
std::string commandWord(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (argv[i][0] != '-') return argv[i];
    return "rsmhost";
}

bool asksForJson(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--json") == 0) return true;
    return false;
}

// Connects to the world; a world that exists is checked first, so that a
// file that is no world is refused before any service is started for it.
int openWorld(const std::string& world, HostState& state)
{
    std::string error;
    std::error_code ignored;
    bool existed = std::filesystem::exists(world, ignored);
    if (existed && !readHostState(world, state, error)) {
        complain(error);
        if (world.size() > 5 && world.compare(world.size() - 5, 5, ".json") == 0)
            complain("--world names a database; init-world --world FILE --from " + world + " reads a JSON world");
        return kExitWorldRefused;
    }
    if (!existed) {
        std::filesystem::path directory = std::filesystem::path(world).parent_path();
        if (!directory.empty() && !std::filesystem::is_directory(directory, ignored)) {
            complain("cannot make a world at " + world + ": there is no directory " + directory.string());
            return kExitWorldUnwritable;
        }
        // A place where no file can be made is the world unwritable, not
        // a service that cannot start: the file is made once, as a probe.
        int probe = ::open(world.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (probe < 0) {
            complain("cannot make a world at " + world + ": " + std::strerror(errno));
            return kExitWorldUnwritable;
        }
        ::close(probe);
        ::unlink(world.c_str());
    }
    if (!connectWorld(world, error)) {
        complain(error);
        return kExitUnreachable;
    }
    if (!existed)
        std::fprintf(stderr, "rsmhost: created a new world at %s: the default world (init-world makes others)\n",
                     world.c_str());
    if (!readHostState(world, state, error)) {
        complain(error);
        return kExitWorldRefused;
    }
    return kExitSuccess;
}

int runCommand(Invocation& invocation, Output& out)
{
    const CommandSpec& command = *invocation.command;
    // This run's own options are checked before the world is touched.
    if (auto problem = configProblem(effectiveConfig(Config{}, invocation))) {
        complain(*problem);
        return kExitUsage;
    }
    if (auto problem = usageProblem(invocation)) {
        complain(*problem);
        if (!invocation.json) printCommandHelp(stderr, command);
        return kExitUsage;
    }
    invocation.world = worldTarget(invocation.world);
    if (invocation.verbose && command.kind != Kind::Demo)
        std::fprintf(stderr, "rsmhost: using the world %s (%s)\n", invocation.world.c_str(),
                     invocation.worldFrom.c_str());
    HostState state;
    // These work on the database or its service themselves.
    if (command.kind == Kind::InitWorld || command.kind == Kind::Service) {
        Run run{invocation, state, Config{}, out, std::nullopt};
        return command.run(run);
    }
    if (command.kind == Kind::Demo) {
        rsmsim::useLocalWorld();
    } else if (int status = openWorld(invocation.world, state); status != kExitSuccess) {
        return status;
    }
    Config config = effectiveConfig(command.kind == Kind::Demo ? Config{} : state.config, invocation);
    Run run{invocation, state, config, out, std::nullopt};
    if (invocation.trace && command.kind == Kind::Library) run.trace.emplace(*invocation.trace);
    int status = kExitSuccess;
    try {
        status = command.invoke ? runLibraryCommand(run) : command.run(run);
    } catch (const std::invalid_argument& e) {
        // A control call that the world refused.
        complain(e.what());
        status = kExitWorldRefused;
    } catch (const std::exception& e) {
        // A control call that found the world's service gone.
        complain(e.what());
        status = kExitUnreachable;
    }
    std::string error;
    if (run.stateChanged && status != kExitUsage && !writeHostState(invocation.world, state, error)) {
        complain(error);
        status = kExitWorldUnwritable;
    }
    if (run.trace) out.trace(run.trace->file(), run.trace->newLines());
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    std::string error;
    std::optional<Invocation> parsed = parseCommandLine(argc, argv, error);
    if (!parsed) {
        Output out(commandWord(argc, argv), asksForJson(argc, argv));
        complain(error);
        if (!out.json()) std::fprintf(stderr, "rsmhost --help lists the commands and options.\n");
        out.finish(kExitUsage);
        return kExitUsage;
    }
    Invocation invocation = *parsed;
    if (invocation.version) {
        Output out("version", invocation.json);
        out.result()["version"] = RSMHOST_VERSION;
        if (!invocation.json) std::printf("rsmhost %s\n", RSMHOST_VERSION);
        out.finish(kExitSuccess);
        return kExitSuccess;
    }
    // "COMMAND --help" is help's too, and so is "--help" without a command.
    const CommandSpec& command = invocation.help ? *findCommand("help") : *invocation.command;
    if (command.paged && !invocation.json && !invocation.quiet && !invocation.noPager && !invocation.has("--follow") &&
        !invocation.has("--watch"))
        startPager();
    if (command.kind == Kind::Help || command.kind == Kind::Standalone) {
        // It prints on its own, one document with --json.
        HostState none;
        Output quiet(command.name, false);
        Run run{invocation, none, Config{}, quiet, std::nullopt};
        return command.run(run);
    }
    Output out(command.name, invocation.json, invocation.quiet);
    int status = runCommand(invocation, out);
    out.finish(status);
    return status;
}
