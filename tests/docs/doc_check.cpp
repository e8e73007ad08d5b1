// A guide's named console block, for a test that makes what the block
// needs (an unpacked package, say) and runs its commands there one by one,
// with its own steps between them:
//
//   doc_check GUIDE NAME DIR COMMAND   runs COMMAND, which must be one that
//                                      the block shows, in DIR, as the test
//                                      environment stands; fails when it
//                                      exits with other than 0 or prints
//                                      other than what the guide shows
//   doc_check --list GUIDE NAME        the block's commands, one a line
//
// Exit status 0 when all is as the guide shows, 1 when not, 2 for a wrong
// call.
#include "guide_blocks.h"

#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

namespace {

int usage()
{
    std::cerr << "usage: doc_check GUIDE NAME DIR COMMAND\n"
                 "       doc_check --list GUIDE NAME\n";
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    const bool list = !args.empty() && args[0] == "--list";
    if (list ? args.size() != 3 : args.size() != 4) return usage();
    const std::string& path = args[list ? 1 : 0];
    const std::string& name = args[list ? 2 : 1];

    std::vector<guide::Command> commands = guide::markedCommands(path, name);
    if (commands.empty()) {
        std::cerr << path << " has no block marked <!-- doctest: " << name << " -->\n";
        return 1;
    }
    if (list) {
        for (const auto& command : commands)
            std::cout << command.text << "\n";
        return 0;
    }

    const std::string& text = args[3];
    auto command = std::find_if(commands.begin(), commands.end(), [&](const auto& c) { return c.text == text; });
    if (command == commands.end()) {
        std::cerr << path << " shows no command in its block " << name << ": " << text << "\n";
        return 1;
    }
    guide::Output output = guide::run(args[2], "", text);
    if (output.status != 0) {
        std::cerr << path << ":" << command->line << ": $ " << text << "\nexits with " << output.status
                  << ", printing:\n";
        for (const auto& line : output.lines)
            std::cerr << line << "\n";
        return 1;
    }
    if (!guide::matches(command->expected, output.lines)) {
        std::cerr << guide::difference(path, *command, output.lines);
        return 1;
    }
    return 0;
}
