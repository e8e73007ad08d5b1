// `rsmhost completion`: the bash completion of rsmhost, made from the
// command table, so that it names every command and option there is.
#include "cli/completion.h"

#include "commands/console.h"

#include <cstdio>
#include <set>

namespace rsmhost {

namespace {

std::string joined(const std::vector<std::string>& words)
{
    std::string text;
    for (const auto& word : words)
        text += (text.empty() ? "" : " ") + word;
    return text;
}

// Options whose value is a file or a directory; other values are free.
bool takesFile(const std::string& option) { return option == "--world" || option == "--from" || option == "--svg"; }

} // namespace

std::string bashCompletion()
{
    std::vector<std::string> commandNames, globals;
    std::set<std::string> withValue;
    for (const auto& option : globalOptions()) {
        globals.push_back(option.name);
        if (option.value) withValue.insert(option.name);
    }
    std::string perCommand;
    for (const auto& command : commands()) {
        commandNames.push_back(command.name);
        std::vector<std::string> own;
        for (const auto& option : command.options) {
            own.push_back(option.name);
            if (option.value) withValue.insert(option.name);
        }
        if (!own.empty()) perCommand += "      " + std::string(command.name) + ") own=\"" + joined(own) + "\" ;;\n";
    }
    std::vector<std::string> files, values;
    for (const auto& option : withValue)
        (takesFile(option) ? files : values).push_back(option);
    std::vector<std::string> valued(withValue.begin(), withValue.end());
    auto alternatives = [](const std::vector<std::string>& words) {
        std::string text;
        for (const auto& word : words)
            text += (text.empty() ? "" : "|") + word;
        return text;
    };
    return "# bash completion for rsmhost; made by `rsmhost completion`.\n"
           "_rsmhost() {\n"
           "  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
           "  local commands=\"" +
           joined(commandNames) +
           "\"\n"
           "  local globals=\"" +
           joined(globals) +
           " -q -h\"\n"
           "  local command=\"\" own=\"\" i\n"
           "  for ((i = 1; i < COMP_CWORD; i++)); do\n"
           "    case ${COMP_WORDS[i]} in\n"
           "      " +
           alternatives(valued) +
           ") ((i++)) ;;\n"
           "      -*) ;;\n"
           "      *) [ -z \"$command\" ] && command=${COMP_WORDS[i]} ;;\n"
           "    esac\n"
           "  done\n"
           "  case $prev in\n"
           "    --trace) COMPREPLY=($(compgen -d -- \"$cur\")); return ;;\n"
           "    " +
           alternatives(files) +
           ") COMPREPLY=($(compgen -f -- \"$cur\")); return ;;\n"
           "    " +
           alternatives(values) +
           ") COMPREPLY=(); return ;;\n"
           "  esac\n"
           "  if [[ $cur == -* ]]; then\n"
           "    case $command in\n" +
           perCommand +
           "    esac\n"
           "    COMPREPLY=($(compgen -W \"$globals $own\" -- \"$cur\"))\n"
           "    return\n"
           "  fi\n"
           "  case $command in\n"
           "    \"\" | help) COMPREPLY=($(compgen -W \"$commands\" -- \"$cur\")) ;;\n"
           "    fail) COMPREPLY=($(compgen -W \"" +
           joined(faultOpNames()) +
           "\" -- \"$cur\")) ;;\n"
           "    export | trace) COMPREPLY=($(compgen -f -- \"$cur\")) ;;\n"
           "  esac\n"
           "}\n"
           "complete -F _rsmhost rsmhost\n";
}

int runCompletion(Run& run)
{
    if (run.invocation.json)
        std::printf("%s\n", nlohmann::ordered_json{{"command", "completion"},
                                                   {"result", {{"bash", bashCompletion()}}},
                                                   {"exitStatus", kExitSuccess}}
                                .dump(2)
                                .c_str());
    else
        std::fputs(bashCompletion().c_str(), stdout);
    return kExitSuccess;
}

} // namespace rsmhost
