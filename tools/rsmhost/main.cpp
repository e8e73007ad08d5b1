// rsmhost: the host application's command line over the library and the
// RSM stand-in, with a world file that keeps the stand-in's state from one
// command to the next.
#include "cli.h"
#include "commands.h"
#include "output.h"
#include "world_file.h"

#include <filesystem>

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

int initWorld(const Invocation& invocation, const Config& config)
{
    std::error_code ignored;
    if (std::filesystem::exists(invocation.world, ignored) && !invocation.has("--force")) {
        complain(invocation.world + " exists; init-world --force replaces it with the default world");
        return kExitWorld;
    }
    HostState state;
    useDefaultWorld(state);
    state.config = config;
    std::string error;
    if (!saveWorldFile(invocation.world, state, error)) {
        complain(error);
        return kExitWorld;
    }
    Output out("init-world", invocation.json);
    out.text("wrote the default world to " + invocation.world);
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

    HostState state;
    bool mustSave = command.kind == Kind::Library;
    if (command.kind == Kind::WorldOnly || command.kind == Kind::Library) {
        switch (loadWorldFile(invocation.world, state, error)) {
        case Loaded::FromFile:
            break;
        case Loaded::NoFile:
            useDefaultWorld(state);
            mustSave = true;
            break;
        case Loaded::Refused:
            complain(error);
            complain("the world file is left as it is; init-world --force replaces it with the default world");
            return kExitWorld;
        }
    }
    Config config = effectiveConfig(command.kind == Kind::Demo ? Config{} : state.config, invocation);
    if (auto problem = configProblem(config)) {
        complain(*problem);
        return kExitUsage;
    }
    if (command.kind == Kind::InitWorld) return initWorld(invocation, config);
    if (command.name == std::string("config")) mustSave = true;

    Output out(command.name, invocation.json);
    Run run{invocation, state, config, out, std::nullopt};
    if (invocation.trace && command.kind == Kind::Library) run.trace.emplace(*invocation.trace);
    int status = command.run(run);

    if (mustSave && status != kExitUsage && !saveWorldFile(invocation.world, state, error)) {
        complain(error);
        status = kExitWorld;
    }
    if (run.trace) out.trace(run.trace->file(), run.trace->newLines());
    out.finish(status);
    return status;
}
