// The commands that look at the world or set up rsmhost's state (show,
// export, config), and the checks of a command's arguments that need no
// world.
#include "commands/handlers.h"

#include "commands/console.h"
#include "cli/progress.h"
#include "world/text.h"
#include "world/world_print.h"
#include "world/world_selection.h"
#include "world/world_view.h"

#include <rsmsim/control.h>

#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace rsmhost {

namespace {

bool isLabelSerial(const std::string& name)
{
    if (name.empty() || name.size() > 6) return false;
    for (unsigned char c : name)
        if (c <= ' ' || c >= 0x7F) return false;
    return true;
}

} // namespace

std::optional<std::string> usageProblem(const Invocation& invocation)
{
    const std::string name = invocation.command->name;
    // The all-zero id is the null id: it names nothing, whatever holds none.
    for (const auto& arg : invocation.args)
        if (auto id = parseId(arg); id && rsmsim::isNullId(*id)) return "the all-zero id " + arg + " names nothing";
    for (const auto& [option, value] : invocation.options)
        if (auto id = parseId(value); id && rsmsim::isNullId(*id)) return "the all-zero id " + value + " names nothing";
    if (auto problem = consoleUsageProblem(invocation)) return problem;
    if (name == "get" && invocation.args[0].size() >= sizeof(RsmExt::volser))
        return "a volume name takes at most 255 characters";
    if (name == "label" && !isLabelSerial(invocation.args[0]))
        return "an ANSI volume label holds a name of 1 to 6 printable characters without blanks";
    return std::nullopt;
}

int runShow(Run& run)
{
    bool map = run.invocation.has("--map");
    std::string error;
    Selection selection;
    for (auto [option, field] : {std::pair{"--library", &selection.library}, std::pair{"--pool", &selection.pool},
                                 std::pair{"--volume", &selection.volume}})
        if (run.invocation.has(option)) *field = run.invocation.options.at(option);
    const bool selecting = selection.library || selection.pool || selection.volume;
    std::optional<WorldView> view;
    if ((run.invocation.json && !map) || selecting) {
        // The world file inside the one document that --json prints, or
        // the part of it that a selection keeps.
        Json world;
        Selected selected = Selected::All;
        if (!readSelectedWorld(run.invocation.world, selection, world, selected, error)) {
            complain(error);
            return kExitWorldRefused;
        }
        if (selected == Selected::NoSuchName) {
            complain(error);
            return kExitNotFound;
        }
        if (run.invocation.json && !map) {
            run.out.result()["world"] = worldFileDocument(world, run.state);
            return kExitSuccess;
        }
        view = WorldView::of(world);
    } else {
        // The tables need the picture only: read record by record, never
        // the whole document.
        view.emplace();
        if (!WorldView::read(run.invocation.world, *view, error)) {
            complain(error);
            return kExitWorldRefused;
        }
    }
    if (run.invocation.quiet && !run.invocation.json) return kExitSuccess; // the world reads: that is all -q asks
    if (run.invocation.json)
        run.out.result()["map"] = mapJson(*view);
    else if (map)
        printMap(*view);
    else
        printWorld(*view);
    return kExitSuccess;
}

int runExport(Run& run)
{
    // Not while the document itself goes to the terminal.
    const bool documentToTerminal =
        (run.invocation.args.empty() || run.invocation.args[0] == "-") && ::isatty(STDOUT_FILENO);
    Progress progress("export: writing the world of " + run.invocation.world,
                      !run.invocation.json && !run.invocation.quiet && !documentToTerminal);
    Json world;
    std::string error;
    if (!readWorldDocument(run.invocation.world, world, error)) {
        complain(error);
        return kExitWorldRefused;
    }
    Json document = worldFileDocument(world, run.state);
    const bool toStdout = run.invocation.args.empty() || run.invocation.args[0] == "-";
    if (toStdout && run.invocation.json) {
        // The world file inside the one document that --json prints.
        run.out.result()["document"] = document;
        return kExitSuccess;
    }
    std::string text = document.dump(2) + "\n";
    if (toStdout) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        return kExitSuccess;
    }
    const std::string& path = run.invocation.args[0];
    std::FILE* file = std::fopen(path.c_str(), "wb");
    bool written = file && std::fwrite(text.data(), 1, text.size(), file) == text.size();
    if (file && std::fclose(file) != 0) written = false;
    if (!written) {
        complain("cannot write " + path + ": " + std::strerror(errno));
        return kExitWorldUnwritable;
    }
    run.out.text("wrote the world of " + run.invocation.world + " to " + path);
    run.out.result()["file"] = path;
    return kExitSuccess;
}

int runConfig(Run& run)
{
    run.state.config = run.config;
    run.stateChanged = true;
    run.out.value("top", run.config.top);
    run.out.value("appl", run.config.appl);
    run.out.value("instance", run.config.instance);
    run.out.value("pool", run.config.pool);
    return kExitSuccess;
}

} // namespace rsmhost
