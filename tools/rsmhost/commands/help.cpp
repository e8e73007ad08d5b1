// `help [COMMAND]` and `COMMAND --help`: the overall help or one command's,
// printed on its own (one document with --json).
#include "commands/handlers.h"

#include "cli/manual.h"

#include <cstdio>

namespace rsmhost {

int runHelp(Run& run)
{
    const Invocation& invocation = run.invocation;
    // "help COMMAND" and "COMMAND --help" describe COMMAND; "help" and
    // "--help" alone describe rsmhost.
    if (invocation.has("--man") || invocation.has("--markdown")) {
        std::fputs((invocation.has("--man") ? manualPage() : commandTableMarkdown()).c_str(), stdout);
        return kExitSuccess;
    }
    Output out("help", invocation.json);
    const CommandSpec* about = invocation.command;
    if (about && about->kind == Kind::Help) {
        if (!invocation.args.empty()) {
            about = findCommand(invocation.args[0]);
            if (!about) {
                // A mistyped topic gets the nearest command, not the whole help.
                std::vector<std::string> names;
                for (const auto& command : commands())
                    names.push_back(command.name);
                auto best = closest(invocation.args[0], names);
                complain("no help on \"" + invocation.args[0] + "\"" +
                         (best ? " (did you mean " + *best + "?)" : std::string()) +
                         "; rsmhost --help lists the commands");
                out.finish(kExitUsage);
                return kExitUsage;
            }
        } else if (!invocation.help) {
            about = nullptr;
        }
    }
    std::string text = about ? commandHelpText(*about) : usageText();
    if (invocation.json)
        out.result()["text"] = text;
    else
        std::fputs(text.c_str(), stdout);
    out.finish(kExitSuccess);
    return kExitSuccess;
}

} // namespace rsmhost
