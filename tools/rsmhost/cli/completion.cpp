// `rsmhost completion [bash|zsh|fish]`: the shell completions of rsmhost,
// made from the command table, so that they name every command and option
// there is; and `completion --values KIND`, which they run to complete
// what only the world knows (request ids, bar codes, volumes, drives).
#include "cli/completion.h"

#include "commands/console.h"
#include "world/text.h"
#include "world/world_view.h"

#include <rsmsim/control.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>

namespace rsmhost {

namespace {

// The separator goes in while text is still empty only as "", so a list of one word gets none and
// an empty list gives "". The callers pass "|" to build a case pattern, a newline for words that
// may be split on newlines alone, and a blank otherwise.
std::string joined(const std::vector<std::string>& words, const char* between = " ")
{
    std::string text;
    for (const auto& word : words)
        text += (text.empty() ? "" : between) + word;
    return text;
}

// Options whose value is a file or a directory; other values are free or
// come from the world.
bool takesFile(const std::string& option) { return option == "--world" || option == "--from" || option == "--svg"; }

// What the world offers for an option's value, or "".
std::string optionValues(const std::string& command, const std::string& option)
{
    // fishCompletion is the caller of this function; the bash and zsh scripts carry the same four
    // options as fixed arms of their "case $prev". A new kind of option value therefore has to be
    // added here, in both scripts and in worldValues.
    if (option == "--drive") return "drives";
    if (option == "--library") return "libraries";
    if (option == "--volume") return "volumes";
    // The same option name can mean different things: --pool of show is completed from the world,
    // while --pool of another command gets "" and is treated as a free value.
    if (option == "--pool" && command == "show") return "pools";
    return "";
}

// What the world offers for a command's arguments, or "".
std::string argumentValues(const std::string& command)
{
    // All three shells take their argument completion from here, bash and zsh through
    // argumentArms. Each kind returned must be one that worldValues tests for, since an unknown
    // kind prints nothing and the completion would silently stay empty.
    if (command == "satisfy" || command == "refuse") return "requests";
    if (command == "remove" || command == "inject") return "barcodes";
    if (command == "describe") return "cartridges";
    for (const char* name : {"mount", "dismount", "label", "pdata", "delete-id", "get", "delete", "query", "eject"})
        if (command == name) return "volumes";
    return "";
}

// The command table boiled down to what the bash and zsh scripts need. valued holds every option
// that takes a value, global or of a command, and files is the part of valued for which takesFile
// holds. own has entries just for commands that have options.
struct Words {
    std::vector<std::string> commands, globals, valued, files;
    std::vector<std::pair<std::string, std::vector<std::string>>> own; // a command's options
};

// Gathers the names in table order, except valued and files, which come out sorted because they
// pass through a set.
Words words()
{
    Words w;
    // Several commands may share an option, and the set keeps it from being repeated in the case
    // pattern. The pattern knows no command, so an option that takes a value in one command is
    // skipped together with its next word in all of them.
    std::set<std::string> valued;
    for (const auto& option : globalOptions()) {
        w.globals.push_back(option.name);
        if (option.value) valued.insert(option.name);
    }
    for (const auto& command : commands()) {
        w.commands.push_back(command.name);
        std::vector<std::string> own;
        for (const auto& option : command.options) {
            own.push_back(option.name);
            if (option.value) valued.insert(option.name);
        }
        // A command without options gets no arm in the scripts; their own then stays empty and
        // just the global options are offered.
        if (!own.empty()) w.own.emplace_back(command.name, own);
    }
    // The scripts join both lists with "|" into case patterns, so each list needs at least one
    // name: an empty one would leave a bare ")" that the shell cannot parse.
    for (const auto& option : valued) {
        w.valued.push_back(option);
        if (takesFile(option)) w.files.push_back(option);
    }
    return w;
}

// The shell's case arms that run `completion --values` for a command's
// arguments: "satisfy|refuse) KIND".
std::vector<std::pair<std::string, std::string>> argumentArms()
{
    // Commands that share a kind are merged into one arm, in the order of the command table. With
    // satisfy and refuse in the table, the first adds {"satisfy", "requests"} and the second turns
    // it into {"satisfy|refuse", "requests"}.
    std::vector<std::pair<std::string, std::string>> arms;
    for (const auto& command : commands()) {
        std::string kind = argumentValues(command.name);
        if (kind.empty()) continue;
        // A linear search in a vector rather than a map keeps the arms in the order in which their
        // kinds first appear.
        auto same = std::find_if(arms.begin(), arms.end(), [&](const auto& arm) { return arm.second == kind; });
        if (same == arms.end())
            arms.emplace_back(command.name, kind);
        else
            same->first += std::string("|") + command.name;
    }
    return arms;
}

} // namespace

// Builds the script from fixed text with the table's names spliced in. The result is a snapshot of
// commands and options, while volumes, drives and the like are asked for at each completion
// through _rsmhost_values.
std::string bashCompletion()
{
    Words w = words();
    std::string perCommand;
    // Makes one arm for each command with options, such as: show) own="--pool ..." ;; where the
    // names are parted by blanks. The script adds them to the global options when the current word
    // starts with a dash.
    for (const auto& [command, own] : w.own)
        perCommand += "      " + command + ") own=\"" + joined(own) + "\" ;;\n";
    std::string arguments;
    // These arms run after the script has set IFS to a newline, so a volume or drive name with
    // blanks in it stays one candidate.
    for (const auto& [commandNames, kind] : argumentArms())
        arguments +=
            "    " + commandNames + ") COMPREPLY=($(compgen -W \"$(_rsmhost_values " + kind + ")\" -- \"$cur\")) ;;\n";
    // The script first walks the words before the cursor to find the command. A valued option also
    // skips its value: in "rsmhost --world lab.db mount" the index goes from 1 to 3, so lab.db is
    // not taken for the command. The arms of "case $prev" are tried in order, so --trace and the
    // file options must stand before the arm of all valued options, which offers nothing. IFS is a
    // newline for world values and is set back to blanks for the option lists. The short flags are
    // written out because the table's names are the long ones.
    return "# bash completion for rsmhost; made by `rsmhost completion bash`.\n"
           "# What the world offers, from the world the command line names.\n"
           "_rsmhost_values() {\n"
           "  local i world=()\n"
           "  for ((i = 1; i < COMP_CWORD; i++)); do\n"
           "    [[ ${COMP_WORDS[i]} == --world ]] && world=(--world \"${COMP_WORDS[i+1]}\")\n"
           "  done\n"
           "  \"${COMP_WORDS[0]}\" \"${world[@]}\" completion --values \"$1\" 2>/dev/null\n"
           "}\n"
           "_rsmhost() {\n"
           "  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
           "  local commands=\"" +
           joined(w.commands) + "\"\n  local globals=\"" + joined(w.globals) +
           " -q -h -j -v\"\n"
           "  local command=\"\" own=\"\" i\n"
           "  local IFS=$'\\n'\n"
           "  for ((i = 1; i < COMP_CWORD; i++)); do\n"
           "    case ${COMP_WORDS[i]} in\n"
           "      " +
           joined(w.valued, "|") +
           ") ((i++)) ;;\n"
           "      -*) ;;\n"
           "      *) [ -z \"$command\" ] && command=${COMP_WORDS[i]} ;;\n"
           "    esac\n"
           "  done\n"
           "  case $prev in\n"
           "    --trace) COMPREPLY=($(compgen -d -- \"$cur\")); return ;;\n"
           "    " +
           joined(w.files, "|") +
           ") COMPREPLY=($(compgen -f -- \"$cur\")); return ;;\n"
           "    --drive) COMPREPLY=($(compgen -W \"$(_rsmhost_values drives)\" -- \"$cur\")); return ;;\n"
           "    --library) COMPREPLY=($(compgen -W \"$(_rsmhost_values libraries)\" -- \"$cur\")); return ;;\n"
           "    --volume) COMPREPLY=($(compgen -W \"$(_rsmhost_values volumes)\" -- \"$cur\")); return ;;\n"
           "    --pool) [ \"$command\" = show ] && COMPREPLY=($(compgen -W \"$(_rsmhost_values pools)\" -- \"$cur\"));"
           " return ;;\n"
           "    " +
           joined(w.valued, "|") +
           ") COMPREPLY=(); return ;;\n"
           "  esac\n"
           "  IFS=$' \\t\\n'\n"
           "  if [[ $cur == -* ]]; then\n"
           "    case $command in\n" +
           perCommand +
           "    esac\n"
           "    COMPREPLY=($(compgen -W \"$globals $own\" -- \"$cur\"))\n"
           "    return\n"
           "  fi\n"
           "  IFS=$'\\n'\n"
           "  case $command in\n"
           "    \"\" | help) COMPREPLY=($(compgen -W \"${commands// /$'\\n'}\" -- \"$cur\")) ;;\n"
           "    fail) COMPREPLY=($(compgen -W \"" +
           joined(faultOpNames(), "\n") + "\" -- \"$cur\")) ;;\n" + arguments +
           "    export | trace) COMPREPLY=($(compgen -f -- \"$cur\")) ;;\n"
           "    completion) COMPREPLY=($(compgen -W $'bash\\nzsh\\nfish' -- \"$cur\")) ;;\n"
           "  esac\n"
           "}\n"
           "complete -F _rsmhost rsmhost\n";
}

// Follows the same steps as the bash script, but zsh counts words from 1: words[1] is the program,
// so both loops start at 2 and end before CURRENT.
std::string zshCompletion()
{
    Words w = words();
    std::string perCommand;
    // Here own is a zsh array, hence the brackets where bash has a quoted string; unquoted $own
    // later expands to one candidate for each option.
    for (const auto& [command, own] : w.own)
        perCommand += "      " + command + ") own=(" + joined(own) + ") ;;\n";
    std::string arguments;
    // The (f) flag splits the output at newlines, so names with blanks in them stay whole without
    // any change of IFS.
    for (const auto& [commandNames, kind] : argumentArms())
        arguments += "    " + commandNames + ") compadd -- ${(f)\"$(_rsmhost_values " + kind + ")\"} ;;\n";
    // The order of the "case $prev" arms matters as in bash: the special options first, then the
    // arm of all valued options, which returns without candidates. The last line serves both ways
    // of loading: autoloaded, the file's body is itself the completion function and must call
    // _rsmhost at once; sourced, it registers the function with compdef.
    return "#compdef rsmhost\n"
           "# zsh completion for rsmhost; made by `rsmhost completion zsh`.\n"
           "_rsmhost_values() {\n"
           "  local i; local -a world\n"
           "  for ((i = 2; i < CURRENT; i++)); do\n"
           "    [[ ${words[i]} == --world ]] && world=(--world \"${words[i+1]}\")\n"
           "  done\n"
           "  \"${words[1]}\" \"${world[@]}\" completion --values \"$1\" 2>/dev/null\n"
           "}\n"
           "_rsmhost() {\n"
           "  local cur=${words[CURRENT]} prev=${words[CURRENT-1]} command=\"\" i\n"
           "  local -a own\n"
           "  for ((i = 2; i < CURRENT; i++)); do\n"
           "    case ${words[i]} in\n"
           "      " +
           joined(w.valued, "|") +
           ") ((i++)) ;;\n"
           "      -*) ;;\n"
           "      *) [[ -z $command ]] && command=${words[i]} ;;\n"
           "    esac\n"
           "  done\n"
           "  case $prev in\n"
           "    --trace) _files -/; return ;;\n"
           "    " +
           joined(w.files, "|") +
           ") _files; return ;;\n"
           "    --drive) compadd -- ${(f)\"$(_rsmhost_values drives)\"}; return ;;\n"
           "    --library) compadd -- ${(f)\"$(_rsmhost_values libraries)\"}; return ;;\n"
           "    --volume) compadd -- ${(f)\"$(_rsmhost_values volumes)\"}; return ;;\n"
           "    --pool) [[ $command == show ]] && compadd -- ${(f)\"$(_rsmhost_values pools)\"}; return ;;\n"
           "    " +
           joined(w.valued, "|") +
           ") return ;;\n"
           "  esac\n"
           "  if [[ $cur == -* ]]; then\n"
           "    case $command in\n" +
           perCommand +
           "    esac\n"
           "    compadd -- " +
           joined(w.globals) +
           " $own\n"
           "    return\n"
           "  fi\n"
           "  case $command in\n"
           "    \"\" | help) compadd -- " +
           joined(w.commands) +
           " ;;\n"
           "    fail) compadd -- " +
           joined(faultOpNames()) + " ;;\n" + arguments +
           "    export | trace) _files ;;\n"
           "    completion) compadd -- bash zsh fish ;;\n"
           "  esac\n"
           "}\n"
           "if [[ $zsh_eval_context[-1] == loadautofunc ]]; then _rsmhost \"$@\"; else compdef _rsmhost rsmhost; fi\n";
}

// Fish needs no walk over the words: each candidate is a "complete" line of its own with a
// condition, and fish picks those that apply. That is why this function reads the command table
// directly instead of going through words().
std::string fishCompletion()
{
    // The closing "complete -c rsmhost -f" turns file names off for the whole command, so each
    // place that wants files has to ask for them again with -F. In __rsmhost_values, "contains -i"
    // prints the position of --world, and the "and" line sets world just when it was found.
    std::string out = "# fish completion for rsmhost; made by `rsmhost completion fish`.\n"
                      "function __rsmhost_values\n"
                      "    set -l words (commandline -opc)\n"
                      "    set -l world\n"
                      "    set -l i (contains -i -- --world $words)\n"
                      "    and set world --world $words[(math $i + 1)]\n"
                      "    $words[1] $world completion --values $argv[1] 2>/dev/null\n"
                      "end\n"
                      "complete -c rsmhost -f\n";
    // Inside single quotes fish gives a meaning to just two escapes, \' and \\, so these two
    // characters are all that must be escaped. A text like: world's name becomes: 'world\'s name'.
    // Help texts and summaries go through here because an apostrophe would otherwise end the
    // string.
    auto quoted = [](const std::string& text) {
        std::string quote = "'";
        for (char c : text)
            quote += c == '\'' ? std::string("\\'") : c == '\\' ? std::string("\\\\") : std::string(1, c);
        return quote + "'";
    };
    std::vector<std::string> names;
    for (const auto& command : commands())
        names.push_back(command.name);
    // __fish_use_subcommand holds while no command has been typed yet, so command names are not
    // offered again as arguments.
    for (const auto& command : commands())
        out += "complete -c rsmhost -n '__fish_use_subcommand' -a " + std::string(command.name) + " -d " +
               quoted(command.summary) + "\n";
    for (const auto& option : globalOptions()) {
        std::string help = option.help;
        std::string shortFlag;
        // A help text such as "-q: print only ..." carries the short letter in front. It gives "
        // -s q", and the description starts at index 4, after the blank. The size test keeps
        // substr(4) within the text. withoutShort in manual.cpp reads the same form, so the two
        // must change together.
        if (help.size() > 3 && help[0] == '-' && help[2] == ':') {
            shortFlag = " -s " + help.substr(1, 1);
            help = help.substr(4);
        }
        // Fish wants the long name without its dashes, hence name + 2. A file or directory value
        // gets -r -F, any other value -x, which demands an argument and offers no files, and a
        // plain flag gets neither. There is no -n condition, as these options may stand before or
        // after the command.
        out += "complete -c rsmhost -l " + std::string(option.name + 2) + shortFlag +
               (option.value ? (takesFile(option.name) || std::strcmp(option.name, "--trace") == 0 ? " -r -F" : " -x")
                             : "") +
               " -d " + quoted(help) + "\n";
    }
    for (const auto& command : commands()) {
        const std::string seen = "-n '__fish_seen_subcommand_from " + std::string(command.name) + "'";
        for (const auto& option : command.options) {
            std::string values = optionValues(command.name, option.name);
            // The cases run from no value, through files and free values, to values from the
            // world. For --pool of show this gives -x -a '(__rsmhost_values pools)'. The single
            // quotes keep fish from running the call when the script is loaded; it runs when the
            // user completes.
            std::string how = !option.value            ? ""
                              : takesFile(option.name) ? " -r -F"
                              : values.empty()         ? " -x"
                                                       : " -x -a '(__rsmhost_values " + values + ")'";
            out += "complete -c rsmhost " + seen + " -l " + std::string(option.name + 2) + how + " -d " +
                   quoted(option.help) + "\n";
        }
        // Argument values hang on the command alone, without -l, so they are offered for its plain
        // words.
        std::string kind = argumentValues(command.name);
        if (!kind.empty()) out += "complete -c rsmhost " + seen + " -a '(__rsmhost_values " + kind + ")'\n";
    }
    // One -a takes the whole list, since fish splits it at the blanks that joined() puts between
    // the names.
    out += "complete -c rsmhost -n '__fish_seen_subcommand_from help' -a " + quoted(joined(names)) + "\n";
    out += "complete -c rsmhost -n '__fish_seen_subcommand_from fail' -a " + quoted(joined(faultOpNames())) + "\n";
    // Undoes the general -f for the two commands whose arguments are files.
    out += "complete -c rsmhost -n '__fish_seen_subcommand_from export trace' -F\n";
    out += "complete -c rsmhost -n '__fish_seen_subcommand_from completion' -a 'bash zsh fish'\n";
    return out;
}

namespace {

// The values of one kind that the world holds, one to a line.  A world
// that does not exist yet offers nothing; completing makes no world.
std::vector<std::string> worldValues(const std::string& world, const std::string& kind)
{
    std::vector<std::string> values;
    std::error_code ignored;
    std::string error;
    Json document;
    // The existence test must come first: the || stops there, so no connection is tried for a
    // missing world. Any failure ends in an empty list and its message is dropped, because a
    // message would land in the middle of the line being typed. The error_code overload keeps
    // exists() from throwing.
    if (!std::filesystem::exists(world, ignored) || !connectWorld(world, error) ||
        !readWorldDocument(world, document, error))
        return values;
    if (kind == "requests") {
        // Requests are asked of the connected world directly, not read from the document, so this
        // kind returns before a view is made.
        std::vector<rsmsim::OperatorRequest> requests = rsmsim::operatorRequests();
        for (size_t i = 0; i < requests.size(); ++i)
            if (requests[i].state == rsmsim::kRequestSubmitted) {
                // Each open request is offered twice, by position and by id. The position counts
                // from 1 over all requests, also those no longer submitted: if just the first and
                // third are open, the numbers are 1 and 3, not 1 and 2.
                values.push_back(std::to_string(i + 1));
                values.push_back(rsmsim::idText(requests[i].id));
            }
        return values;
    }
    WorldView view = WorldView::of(document);
    std::set<std::string> seen;
    // Compares the converted text, keeps the first appearance and so the world's own order, and
    // drops empty names, which would print as blank lines.
    auto add = [&](const std::string& bytes) {
        std::string text = bytesToUtf8(bytes);
        if (!text.empty() && seen.insert(text).second) values.push_back(text);
    };
    // "cartridges" passes through this block and the next, so it gives all bar codes first and
    // then the labels of the sides. A label equal to a bar code is printed once, thanks to seen.
    if (kind == "barcodes" || kind == "cartridges")
        for (const auto& cartridge : view.cartridges)
            add(cartridge.barCode);
    if (kind == "volumes" || kind == "cartridges")
        for (const auto& cartridge : view.cartridges)
            for (const auto& side : cartridge.sides)
                add(side.labelId);
    // A drive is offered under both its device name and its name.
    if (kind == "drives")
        for (const auto& drive : view.drives) {
            add(drive.deviceName);
            add(drive.name);
        }
    if (kind == "libraries")
        for (const auto& library : view.libraries)
            add(library.name);
    if (kind == "pools")
        for (const auto& pool : view.pools)
            add(pool.path);
    // An unknown kind has matched none of the tests and gives an empty list, not an error.
    return values;
}

} // namespace

// Serves two callers: the scripts, which ask with --values while the user types, and the user, who
// asks for a script by the shell's name.
int runCompletion(Run& run)
{
    const Invocation& in = run.invocation;
    // One value to a line is what the scripts rely on when they split at newlines. The exit status
    // is success even when nothing was found, since having no candidates is a normal answer.
    if (in.has("--values")) {
        for (const auto& value : worldValues(in.world, in.options.at("--values")))
            std::printf("%s\n", value.c_str());
        return kExitSuccess;
    }
    std::string shell = in.args.empty() ? "bash" : in.args[0];
    // The empty string marks an unknown shell. It cannot be mistaken for a script, as each of the
    // three starts with a fixed header.
    std::string text = shell == "bash"   ? bashCompletion()
                       : shell == "zsh"  ? zshCompletion()
                       : shell == "fish" ? fishCompletion()
                                         : "";
    if (text.empty()) {
        std::fprintf(stderr, "rsmhost: completion is made for bash, zsh or fish, not %s\n", shell.c_str());
        return kExitUsage;
    }
    // The inner double braces make "result" an object keyed by the shell, as in {"bash": "..."};
    // with single braces it would be an array of two strings. The plain form uses fputs because
    // each script already ends with a newline.
    if (in.json)
        std::printf(
            "%s\n",
            nlohmann::ordered_json{{"command", "completion"}, {"result", {{shell, text}}}, {"exitStatus", kExitSuccess}}
                .dump(2)
                .c_str());
    else
        std::fputs(text.c_str(), stdout);
    return kExitSuccess;
}

} // namespace rsmhost
