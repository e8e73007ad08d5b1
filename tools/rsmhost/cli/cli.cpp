// Parsing the command line, and the help texts.
//
//   options and suggestions     the global options, "did you mean"
//   parseCommandLine            argv to an Invocation, checked against the table
//   effectiveConfig             the stored configuration with this run's options
//   usageText, commandHelpText  the help texts
#include "cli/cli.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace rsmhost {

namespace {

// Parses rsmhost's command line into an Invocation and builds its help as strings. One pass over
// argv sorts the words into flags, options, the command and its arguments; after it come the
// choice of the world, the argument count, the conflicting options and the numeric values, in that
// order. A misspelt command or long option is compared with the known names by edit distance, and
// a close one is suggested in the error. The tables of options, exit statuses and paragraphs are
// handed out by reference, so that other text can be built from the same data as the help.
const std::vector<GlobalOption> kGlobalOptions = {
    {"--world", "FILE", "the world database (default: $RSMSIM_WORLD, else rsmworld.db here)"},
    {"--top", "NAME", "TopPoolName for this run (default: the world's, at first Pools)"},
    {"--appl", "NAME", "ApplName for this run (default: the world's, at first Server)"},
    {"--instance", "NAME", "InstanceName for this run (default: the world's, at first Main)"},
    {"--pool", "NAME", "the library pool that rsmLibInitialize opens (default: the world's, at first LIB1)"},
    {"--trace", "DIR", "switch the library's trace on into DIR/rsmDllTrace.txt and print the lines of this run"},
    {"--json", nullptr, "-j: print one JSON document instead of lines, for scripts, failures included"},
    {"--quiet", nullptr, "-q: print only the command's main call (and any call that failed)"},
    {"--verbose", nullptr, "-v: say on standard error which world is in use and why"},
    {"--help", nullptr, "-h: print help; after a command, that command's help"},
    {"--no-pager", nullptr, "never page long output (on a terminal it goes through $PAGER, or less)"},
    {"--version", nullptr, "print rsmhost's version"},
};

} // namespace

const std::vector<GlobalOption>& globalOptions() { return kGlobalOptions; }

// The list is built on the first call and lives until the program ends, so callers may keep the
// reference. The usage text prints it in this order.
const std::vector<ExitStatus>& exitStatuses()
{
    static const std::vector<ExitStatus> statuses = {
        {kExitSuccess, "the library answered 0, or the command did what it was asked"},
        {kExitLibraryFailed, "the library answered another code"},
        {kExitUsage, "bad arguments: an unknown command or option, a value out of range, two options that do not go "
                     "together"},
        {kExitWorldRefused,
         "the world refused: a file that is no world, a JSON world that is wrong, a change the world "
         "cannot take (satisfying an answered request, removing a cartridge in a drive, init-world "
         "on an existing world without --force)"},
        {kExitWorldUnwritable, "the world, or a file asked for, could not be written"},
        {kExitNotFound, "a name, an id or a file names nothing (a volume, a bar code, a drive, a slot, a request)"},
        {kExitUnreachable, "the world's service could not be started or reached"},
    };
    return statuses;
}

namespace {

// Null means that no global option has exactly this name. Short flags must already be turned into
// their long names.
const GlobalOption* findGlobal(const std::string& name)
{
    for (const auto& option : kGlobalOptions)
        if (name == option.name) return &option;
    return nullptr;
}

const OptionSpec* findOption(const CommandSpec& command, const std::string& name)
{
    for (const auto& option : command.options)
        if (name == option.name) return &option;
    return nullptr;
}

// The long option that a short flag stands for.
const char* longFlag(char letter)
{
    // Each letter here stands for an option without a value. Grouped flags rely on that, since
    // they are set with an empty value. The error text for an unknown letter lists the letters by
    // hand and has to follow a change here.
    switch (letter) {
    case 'h':
        return "--help";
    case 'j':
        return "--json";
    case 'q':
        return "--quiet";
    case 'v':
        return "--verbose";
    default:
        return nullptr;
    }
}

// Tells whether either kind of option was given, for the conflict check. These three global flags
// are kept as members and not in the options map, so another global option named in a conflict
// pair would need its own line here.
bool given(const Invocation& invocation, const std::string& option)
{
    if (option == "--json") return invocation.json;
    if (option == "--quiet") return invocation.quiet;
    if (option == "--verbose") return invocation.verbose;
    return invocation.has(option);
}

// Flags ignore value, and a repeated option keeps its last value. An option added to the table has
// no effect until it has a line here.
void setGlobal(Invocation& invocation, const std::string& name, const std::string& value)
{
    if (name == "--world") invocation.world = value;
    if (name == "--top") invocation.top = value;
    if (name == "--appl") invocation.appl = value;
    if (name == "--instance") invocation.instance = value;
    if (name == "--pool") invocation.pool = value;
    if (name == "--trace") invocation.trace = value;
    if (name == "--json") invocation.json = true;
    if (name == "--help") invocation.help = true;
    if (name == "--quiet") invocation.quiet = true;
    if (name == "--verbose") invocation.verbose = true;
    if (name == "--no-pager") invocation.noPager = true;
    if (name == "--version") invocation.version = true;
}

// The number of single-character edits between two words, a swap of two
// neighbours counting as one edit: "shwo" is one edit from show.
size_t editDistance(const std::string& a, const std::string& b)
{
    // d[i][j] holds the distance between the first i letters of a and the first j letters of b.
    // The extra row and column stand for the empty prefix, so empty words need no special case.
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    // Reaching the empty word from i letters takes i deletions, and the next loop does the same
    // for j insertions.
    for (size_t i = 0; i <= a.size(); ++i)
        d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j)
        d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i)
        for (size_t j = 1; j <= b.size(); ++j) {
            size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            // The cheapest of three ways: delete a letter of a, insert a letter of b, or replace
            // one by the other, which is free when they match.
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            // Looks for the last two letters swapped. For "shwo" and "show" the cell d[4][4]
            // becomes d[2][2] + 1 = 1, where replacing both letters would cost 2.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

// Gives the tail of an error message, with its leading space, or empty text when nothing is close,
// so callers append it without a test.
std::string didYouMean(const std::string& word, const std::vector<std::string>& candidates)
{
    auto best = closest(word, candidates);
    return best ? " (did you mean " + *best + "?)" : "";
}

std::vector<std::string> commandNames()
{
    std::vector<std::string> names;
    for (const auto& command : commands())
        names.push_back(command.name);
    return names;
}

// command may be null, when an unknown option comes before any command. A name in both lists
// appears twice, which does not change the suggestion.
std::vector<std::string> optionNames(const CommandSpec* command)
{
    std::vector<std::string> names;
    for (const auto& option : kGlobalOptions)
        names.push_back(option.name);
    if (command)
        for (const auto& option : command->options)
            names.push_back(option.name);
    return names;
}

} // namespace

std::optional<std::string> closest(const std::string& word, const std::vector<std::string>& candidates)
{
    // Close means at most a third of the word's letters wrong, and at least
    // one right: "alocate" finds allocate, "x" finds nothing.
    std::optional<std::string> best;
    // One more than the largest distance accepted, because the test below is strict. "alocate" has
    // 7 letters, 7 / 3 = 2, so the start is 3 and distances up to 2 pass; a word of fewer than six
    // letters may have one edit.
    size_t bestDistance = std::max<size_t>(1, word.size() / 3) + 1;
    for (const auto& candidate : candidates) {
        size_t distance = editDistance(word, candidate);
        // The strict comparison keeps the earlier candidate on a tie. The second condition refuses
        // a match in which the number of edits reaches the candidate's whole length.
        if (distance < bestDistance && distance < candidate.size()) {
            best = candidate;
            bestDistance = distance;
        }
    }
    return best;
}

// Nothing is returned for empty text, a sign, leading white space, trailing characters or a value
// above 4294967295. The sign and the white space are refused here because strtoull would accept
// them.
std::optional<DWORD> parseDword(const std::string& text)
{
    if (text.empty() || text[0] == '-' || text[0] == '+' || std::isspace(static_cast<unsigned char>(text[0])))
        return std::nullopt;
    // Cleared first because strtoull reports overflow through errno and leaves it alone on
    // success.
    errno = 0;
    char* end = nullptr;
    unsigned long long value = std::strtoull(text.c_str(), &end, 0);
    if (errno != 0 || *end != '\0' || value > 0xFFFFFFFFull) return std::nullopt;
    return static_cast<DWORD>(value);
}

// Returns nothing and sets error at the first mistake. Since options are resolved from left to
// right, a command's own option is known only once the command has been read.
std::optional<Invocation> parseCommandLine(int argc, char** argv, std::string& error)
{
    Invocation invocation;
    bool optionsEnd = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (!optionsEnd && arg == "--") {
            optionsEnd = true;
            continue;
        }
        // Takes words of three or more characters with a single dash. A two-character one such as
        // -q goes on to the long-option path below.
        if (!optionsEnd && arg.size() > 2 && arg[0] == '-' && arg[1] != '-') {
            // Short flags go together, as -qj.
            std::vector<std::string> flags;
            for (char letter : arg.substr(1)) {
                const char* name = longFlag(letter);
                if (!name) {
                    error = std::string("unknown option -") + letter + " in " + arg +
                            " (the short options are -h, -j, -q, -v)";
                    return std::nullopt;
                }
                flags.push_back(name);
            }
            // The flags are set only after every letter has been recognised, so a bad group
            // changes nothing in the invocation.
            for (const auto& name : flags)
                setGlobal(invocation, name, "");
            continue;
        }
        // A lone "-" is a plain word here, which lets it stand for standard input or output as an
        // argument. So is a dash with an unknown single letter, such as -5.
        if (optionsEnd || arg.size() < 2 || arg[0] != '-' || (arg[1] != '-' && !longFlag(arg[1]))) {
            if (!invocation.command) {
                invocation.command = findCommand(arg);
                if (!invocation.command) {
                    error = "unknown command \"" + arg + "\"" + didYouMean(arg, commandNames());
                    return std::nullopt;
                }
            } else {
                invocation.args.push_back(arg);
            }
            continue;
        }
        // A single dash can reach this point only with a letter that longFlag knows, so the result
        // is not null.
        if (arg[1] != '-') arg = longFlag(arg[1]);
        std::string name = arg;
        std::optional<std::string> value;
        // Only the first equals sign splits, so a value may contain more of them.
        if (size_t equals = arg.find('='); equals != std::string::npos) {
            name = arg.substr(0, equals);
            value = arg.substr(equals + 1);
        }
        // After the command, its own option wins over a global one of the
        // same name: show --pool selects a pool, where no session is opened.
        const OptionSpec* own = invocation.command ? findOption(*invocation.command, name) : nullptr;
        // At most one of own and global is set, which lets the code below choose by global alone.
        // Before the command own is null, so --pool there is the global one.
        const GlobalOption* global = own ? nullptr : findGlobal(name);
        const char* valueName = global ? global->value : own ? own->value : nullptr;
        if (!global && !own) {
            error = (invocation.command ? std::string(invocation.command->name) + " has no option " + name
                                        : "unknown option " + name + " (a command's own options follow it)") +
                    didYouMean(name, optionNames(invocation.command));
            return std::nullopt;
        }
        // The following word is taken as the value even if it begins with a dash. Skipping it
        // through i keeps the loop from parsing it a second time.
        if (valueName && !value) {
            if (i + 1 >= argc) {
                error = name + " needs a value (" + valueName + ")";
                return std::nullopt;
            }
            value = argv[++i];
        }
        // Refuses a flag written with a value, such as --json=1.
        if (!valueName && value) {
            error = name + " takes no value";
            return std::nullopt;
        }
        // value is set here, since --world takes one and a missing one has already been refused.
        // The mark in worldFrom keeps the environment from replacing the name after the loop.
        if (global && name == "--world") {
            if (value->empty()) {
                error = "--world needs a file name";
                return std::nullopt;
            }
            invocation.worldFrom = "--world";
        }
        if (global)
            setGlobal(invocation, name, value.value_or(""));
        else
            invocation.options[name] = value.value_or("");
    }
    // Done after the loop so that the place of --world on the line does not matter. An empty
    // variable counts as unset, which leaves the default name.
    if (invocation.worldFrom != "--world") {
        // A host and the console work on one world: the one the
        // environment names for both, unless --world says otherwise.
        if (const char* named = std::getenv("RSMSIM_WORLD"); named && *named) {
            invocation.world = named;
            invocation.worldFrom = "RSMSIM_WORLD";
        }
    }
    // Neither needs a command or complete arguments, so both return before those checks. Mistakes
    // found in the loop are still errors, even beside --help.
    if (invocation.help || invocation.version) return invocation;
    if (!invocation.command) {
        error = "no command given";
        return std::nullopt;
    }
    const CommandSpec& command = *invocation.command;
    if (invocation.args.size() < command.minArgs || invocation.args.size() > command.maxArgs) {
        error = std::string("usage: rsmhost ") + command.name + (*command.arguments ? " " : "") + command.arguments;
        return std::nullopt;
    }
    // With the whole line read, the order in which the two options were given makes no difference,
    // and a pair needs to be listed only once.
    for (const auto& [first, second] : command.conflicts)
        if (given(invocation, first) && given(invocation, second)) {
            error = std::string(first) + " and " + second + " do not go together";
            return std::nullopt;
        }
    // Options whose value is written MS or N take a number.
    for (const auto& option : command.options)
        if (option.value && invocation.has(option.name) &&
            (std::strcmp(option.value, "MS") == 0 || std::strcmp(option.value, "N") == 0) &&
            !parseDword(invocation.options.at(option.name))) {
            error = std::string(option.name) + " takes a whole number from 0 to 4294967295";
            return std::nullopt;
        }
    return invocation;
}

// Returns a changed copy and leaves stored alone. Presence decides, not content: --top= sets an
// empty name.
Config effectiveConfig(const Config& stored, const Invocation& invocation)
{
    Config config = stored;
    if (invocation.top) config.top = *invocation.top;
    if (invocation.appl) config.appl = *invocation.appl;
    if (invocation.instance) config.instance = *invocation.instance;
    if (invocation.pool) config.pool = *invocation.pool;
    return config;
}

namespace {

// Puts the text that follows in column width + 4, counted from 1. "--json" at width 18 gets 12
// spaces of filling; a head that is too long gets none, and the test keeps the unsigned
// subtraction from wrapping round.
std::string padded(const std::string& head, size_t width)
{
    return "  " + head + std::string(head.size() < width ? width - head.size() : 0, ' ') + " ";
}

} // namespace

// Breaks only at spaces. The first line is returned without the indent but measured as if it had
// one, because the caller has already printed that many columns. With width 12 and an indent of
// two spaces, "one two three four" becomes "one two" and then "  three four", which fills the 12
// columns exactly.
std::string wrapped(const std::string& text, size_t width, const std::string& indent)
{
    std::string out, line;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(' ', start);
        if (end == std::string::npos) end = text.size();
        std::string word = text.substr(start, end - start);
        // The 1 is the space before the word. A word too long for any line stands alone and
        // unbroken, and the test for an empty line avoids a blank line before it.
        if (!line.empty() && indent.size() + line.size() + 1 + word.size() > width) {
            out += line + "\n" + indent;
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
        start = end + 1;
    }
    // The loop writes a line out only when the next word does not fit, so the last one is still
    // waiting here.
    return out + line;
}

// entryPoint is null for a command that is not tied to one library call, and the summary then
// stands alone.
std::string summaryText(const CommandSpec& command)
{
    return command.entryPoint ? std::string(command.entryPoint) + ": " + command.summary : command.summary;
}

// The first paragraph is printed above the command list and the others after the options, so the
// order matters and the list must not be empty. The paragraphs carry their own line breaks but no
// final one, which usageText adds.
const std::vector<std::string>& overviewParagraphs()
{
    static const std::vector<std::string> paragraphs = {
        "Drives the ravidevi library by hand against the RSM stand-in, whose world is\n"
        "a database shared by every process: its service (rsmsimd) owns it, and every\n"
        "command's calls go there, each answered only once it is on disk.  The\n"
        "operator's console (requests, satisfy, refuse, remove, inject, fail) answers\n"
        "what the library asks of an operator and rehearses faults.",
        "Every command that calls the library first calls rsmSysInitialize with the\n"
        "configuration (TopPoolName, ApplName, InstanceName) and an operator message\n"
        "function, then opens a session of its own with rsmLibInitialize on the library\n"
        "pool, and closes it with rsmTerminate at the end; sessions do not outlast a run.\n"
        "Every call prints its code, what the code means, the status record with RSM's\n"
        "result named, and how long the library would have waited in it (its pauses\n"
        "between retries return at once here).",
        "Volumes.  get, delete, query and eject take a volume name and let the library\n"
        "look it up.  Commands that need ids (mount, dismount, label, pdata, delete-id)\n"
        "take a VOLUME: a volume name (a side's label id), a cartridge's bar code, or an\n"
        "id {...} of a logical media, a side or a cartridge; without it they use the\n"
        "volume that allocate or get obtained last in this world.",
        "The world.  --world FILE names the database, else RSMSIM_WORLD does (as it\n"
        "does for a host), else rsmworld.db here; --verbose says which.  Its service\n"
        "runs beside it (FILE.sock, mode 0600), is started by the first command that\n"
        "needs it and ends after 30 idle seconds.  A world named for the first time\n"
        "starts as the embedded default world, and rsmhost says so on standard error:\n"
        "one ready library LIB1 with four drives and twenty slots, the media type LTO\n"
        "and twelve cartridges VRX001 to VRX012 in Free\\LTO.  A FILE that is a\n"
        "symbolic link stays one: the database is the file it points to.  export\n"
        "writes the world as JSON (- for standard output), init-world --from reads\n"
        "such a file (- for standard input).",
        "Short options go together (-qj is -q -j).  A command's own option follows it\n"
        "and wins over a global one of the same name (show --pool selects a pool).\n"
        "With --json every command prints exactly one JSON document: the command, its\n"
        "calls, its result and exitStatus, and an error member when it failed.",
    };
    return paragraphs;
}

std::string usageText()
{
    const auto& paragraphs = overviewParagraphs();
    std::string out =
        "usage: rsmhost [OPTIONS] COMMAND [ARGUMENTS] [COMMAND OPTIONS]\n\n" + paragraphs[0] + "\n\nCommands:\n";
    for (const auto& command : commands()) {
        std::string head = std::string(command.name) + (*command.arguments ? " " : "") + command.arguments;
        out += padded(head, 30) + summaryText(command) + "\n";
    }
    out += "\nOptions (before or after the command):\n";
    for (const auto& option : kGlobalOptions) {
        std::string head = std::string(option.name) + (option.value ? std::string(" ") + option.value : "");
        out += padded(head, 18) + option.help + "\n";
    }
    // Starts at 1 because the first paragraph already opens the text.
    for (size_t i = 1; i < paragraphs.size(); ++i)
        out += "\n" + paragraphs[i] + "\n";
    out += "\nExit status:\n";
    // The five spaces of indent match the two spaces, one digit and two spaces before the meaning,
    // so continued lines align under it. A code of two digits would break that.
    for (const auto& status : exitStatuses())
        out += "  " + std::to_string(status.code) + "  " + wrapped(status.meaning, 78, "     ") + "\n";
    out += "\nrsmhost COMMAND --help describes one command; rsmhost help --man prints the\n"
           "manual page.\n";
    return out;
}

std::string commandHelpText(const CommandSpec& command)
{
    // Starting from a std::string makes the following pieces concatenate as strings, and arguments
    // must be "" rather than null for a command that takes none.
    std::string out = std::string("usage: rsmhost [OPTIONS] ") + command.name + (*command.arguments ? " " : "") +
                      command.arguments + "\n\n" + summaryText(command) + "\n\n" + command.help + "\n";
    if (!command.options.empty()) {
        out += std::string("\nOptions of ") + command.name + ":\n";
        for (const auto& option : command.options) {
            std::string head = std::string(option.name) + (option.value ? std::string(" ") + option.value : "");
            out += padded(head, 18) + option.help + "\n";
        }
    }
    out += "\nThe options of every command (--world, --top, --appl, --instance, --pool,\n"
           "--trace, --json, --quiet, --verbose) are listed by rsmhost --help.\n";
    return out;
}

} // namespace rsmhost
