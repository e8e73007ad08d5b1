// rsmhost: the host application's command line over the library and the
// RSM stand-in, whose world is a database that its service shares with
// every process.
#include "cli.h"
#include "commands.h"
#include "handlers.h"
#include "output.h"
#include "sized_world.h"
#include "world_file.h"

#include <rsmsim/client.h>
#include <rsmsim/control.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

using namespace rsmhost;

namespace {

int help(const Invocation& invocation)
{
    // "help COMMAND" and "COMMAND --help" describe COMMAND; "help" and
    // "--help" alone describe rsmhost.
    const CommandSpec* about = invocation.command;
    if (about && about->kind == Kind::Help) {
        if (!invocation.args.empty()) {
            about = findCommand(invocation.args[0]);
            if (!about) {
                complain("unknown command \"" + invocation.args[0] + "\"");
                printUsage(stderr);
                return kExitUsage;
            }
        } else if (!invocation.help) {
            about = nullptr;
        }
    }
    if (about)
        printCommandHelp(stdout, *about);
    else
        printUsage(stdout);
    return kExitSuccess;
}

DWORD count(const Invocation& invocation, const char* option, DWORD fallback)
{
    return invocation.has(option) ? *parseDword(invocation.options.at(option)) : fallback;
}

// Builds the world in this process, then stores it whole.
int initWorld(const Invocation& invocation)
{
    rsmsim::useLocalWorld();
    HostState state;
    std::string what;
    if (invocation.has("--from")) {
        if (invocation.has("--cartridges") || invocation.has("--slots") || invocation.has("--drives")) {
            complain("init-world takes --from or a size (--cartridges, --slots, --drives), not both");
            return kExitUsage;
        }
        const std::string& from = invocation.options.at("--from");
        std::ifstream in(from, std::ios::binary);
        if (!in) {
            complain("cannot read " + from + ": " + std::strerror(errno));
            return kExitWorld;
        }
        std::ostringstream text;
        text << in.rdbuf();
        std::string error;
        if (!readWorldFileText(text.str(), state, error)) {
            complain(from + ": " + error);
            return kExitWorld;
        }
        what = "the world of " + from;
    } else if (invocation.has("--cartridges") || invocation.has("--slots") || invocation.has("--drives")) {
        DWORD cartridges = count(invocation, "--cartridges", 12);
        buildSizedWorld(cartridges, count(invocation, "--slots", std::max<DWORD>(20, cartridges)),
                        count(invocation, "--drives", 4));
        what = "a world of " + std::to_string(cartridges) + " cartridges";
    } else {
        rsmsim::reset();
        rsmsim::buildDefaultWorld();
        what = "the default world";
    }
    state.config = effectiveConfig(state.config, invocation);
    std::string error;
    if (!createWorldDatabase(invocation.world, state, invocation.has("--force"), error)) {
        complain(error);
        return kExitWorld;
    }
    Output out("init-world", invocation.json);
    out.text("wrote " + what + " to " + invocation.world);
    out.result()["world"] = invocation.world;
    out.finish(kExitSuccess);
    return kExitSuccess;
}

} // namespace

int main(int argc, char** argv)
{
    std::string error;
    std::optional<Invocation> parsed = parseCommandLine(argc, argv, error);
    if (!parsed) {
        complain(error);
        std::fprintf(stderr, "rsmhost --help lists the commands and options.\n");
        return kExitUsage;
    }
    const Invocation& invocation = *parsed;
    if (invocation.help || invocation.command->kind == Kind::Help) return help(invocation);
    const CommandSpec& command = *invocation.command;
    if (command.kind == Kind::Standalone) {
        HostState none;
        Output quiet(command.name, false);
        Run run{invocation, none, Config{}, quiet, std::nullopt};
        return command.run(run);
    }
    // This run's own options are checked before the world is touched.
    if (auto problem = configProblem(effectiveConfig(Config{}, invocation))) {
        complain(*problem);
        return kExitUsage;
    }
    if (auto problem = usageProblem(invocation)) {
        complain(*problem);
        printCommandHelp(stderr, command);
        return kExitUsage;
    }
    if (command.kind == Kind::InitWorld) return initWorld(invocation);

    HostState state;
    if (command.kind == Kind::Demo) {
        rsmsim::useLocalWorld();
    } else if (!connectWorld(invocation.world, error) || !readHostState(invocation.world, state, error)) {
        complain(error);
        const std::string& world = invocation.world;
        if (world.size() > 5 && world.compare(world.size() - 5, 5, ".json") == 0)
            complain("--world names a database; init-world --world FILE --from " + world + " reads a JSON world");
        return kExitWorld;
    }
    Config config = effectiveConfig(command.kind == Kind::Demo ? Config{} : state.config, invocation);

    Output out(command.name, invocation.json);
    Run run{invocation, state, config, out, std::nullopt};
    if (invocation.trace && command.kind == Kind::Library) run.trace.emplace(*invocation.trace);
    int status = kExitSuccess;
    try {
        status = command.run(run);
    } catch (const std::exception& e) {
        // A control call that found the world's service gone.
        complain(e.what());
        status = kExitWorld;
    }
    if (run.stateChanged && status != kExitUsage && !writeHostState(invocation.world, state, error)) {
        complain(error);
        status = kExitWorld;
    }
    if (run.trace) out.trace(run.trace->file(), run.trace->newLines());
    out.finish(status);
    return status;
}
