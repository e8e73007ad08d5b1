// Parsing the command line, and the help texts.
#include "cli.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace rsmhost {

namespace {

// Turns argv into an Invocation and prints the help texts. The parser walks the words once,
// looking an option up in the global table and, when a command has already been seen, among that
// command's options too. Only after the walk does it check the argument count and the numeric
// values against the command's row, and a failure leaves its reason in error. The configuration
// for the run is then the stored one with the global options laid over it. The table that drives
// the parser is also the one that the help prints.
struct GlobalOption {
    const char* name;
    const char* value;
    const char* help;
};

// The help prints the rows in this order. A null value marks a flag: the parser then refuses a
// value, where otherwise it demands one.
const GlobalOption kGlobalOptions[] = {
    {"--world", "FILE", "the world database (default: rsmworld.db in the current directory)"},
    {"--top", "NAME", "TopPoolName for this run (default: the world's, at first Pools)"},
    {"--appl", "NAME", "ApplName for this run (default: the world's, at first Server)"},
    {"--instance", "NAME", "InstanceName for this run (default: the world's, at first Main)"},
    {"--pool", "NAME", "the library pool that rsmLibInitialize opens (default: the world's, at first LIB1)"},
    {"--trace", "DIR", "switch the library's trace on into DIR/rsmDllTrace.txt and print the lines of this run"},
    {"--json", nullptr, "print one JSON document instead of lines, for scripts"},
    {"--help", nullptr, "print help; after a command, that command's help"},
};

// Matches the whole name, so an abbreviation such as --inst finds nothing. The pointer leads into
// the static table and stays valid for the run.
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

// A flag ignores value. A new row in kGlobalOptions needs its line here too, or the option would
// parse and then have no effect.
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
}

} // namespace

// Returns nothing for text that is no number, so a caller can tell a bad value from a real 0. The
// first character is checked by hand because strtoull itself skips leading white space and accepts
// a sign, turning "-1" into a huge value.
std::optional<DWORD> parseDword(const std::string& text)
{
    if (text.empty() || text[0] == '-' || text[0] == '+' || std::isspace(static_cast<unsigned char>(text[0])))
        return std::nullopt;
    // strtoull sets errno on overflow but does not clear it on success, so an old error would
    // otherwise reject a good number.
    errno = 0;
    char* end = nullptr;
    // Base 0 reads the prefix: "0x10" gives 16, "010" gives 8 and "10" gives 10.
    unsigned long long value = std::strtoull(text.c_str(), &end, 0);
    // An end short of the terminator means trailing characters, as in "12x". The last test refuses
    // 4294967296, which the cast would cut to 0.
    if (errno != 0 || *end != '\0' || value > 0xFFFFFFFFull) return std::nullopt;
    return static_cast<DWORD>(value);
}

std::optional<Invocation> parseCommandLine(int argc, char** argv, std::string& error)
{
    Invocation invocation;
    bool optionsEnd = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Only the first "--" is dropped. After it every word is a command or an argument, even
        // one that begins with a dash.
        if (!optionsEnd && arg == "--") {
            optionsEnd = true;
            continue;
        }
        // A lone "-" and single-dash words other than -h count as plain words. The first plain
        // word names the command and the later ones are its arguments.
        if (optionsEnd || arg.size() < 2 || arg[0] != '-' || (arg[1] != '-' && arg != "-h")) {
            if (!invocation.command) {
                invocation.command = findCommand(arg);
                if (!invocation.command) {
                    error = "unknown command \"" + arg + "\"";
                    return std::nullopt;
                }
            } else {
                invocation.args.push_back(arg);
            }
            continue;
        }
        if (arg == "-h") arg = "--help";
        std::string name = arg;
        std::optional<std::string> value;
        // Splits at the first equals sign, so --world=a=b gives the value "a=b". An empty value,
        // as in --top=, still counts as given.
        if (size_t equals = arg.find('='); equals != std::string::npos) {
            name = arg.substr(0, equals);
            value = arg.substr(equals + 1);
        }
        const GlobalOption* global = findGlobal(name);
        const OptionSpec* own = invocation.command ? findOption(*invocation.command, name) : nullptr;
        const char* valueName = global ? global->value : own ? own->value : nullptr;
        if (!global && !own) {
            error = invocation.command ? std::string(invocation.command->name) + " has no option " + name
                                       : "unknown option " + name + " (a command's own options follow it)";
            return std::nullopt;
        }
        if (valueName && !value) {
            if (i + 1 >= argc) {
                error = name + " needs a value (" + valueName + ")";
                return std::nullopt;
            }
            // Takes the next word whatever it looks like, and moves i so that the loop does not
            // read it again as an option.
            value = argv[++i];
        }
        if (!valueName && value) {
            error = name + " takes no value";
            return std::nullopt;
        }
        if (global)
            setGlobal(invocation, name, value.value_or(""));
        else
            invocation.options[name] = value.value_or("");
    }
    // Help comes before the checks below, so that a command's help can be asked for without its
    // required arguments.
    if (invocation.help) return invocation;
    if (!invocation.command) {
        error = "no command given";
        return std::nullopt;
    }
    const CommandSpec& command = *invocation.command;
    if (invocation.args.size() < command.minArgs || invocation.args.size() > command.maxArgs) {
        error = std::string("usage: rsmhost ") + command.name + (*command.arguments ? " " : "") + command.arguments;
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

// Works on a copy, so the stored configuration keeps its values. An option given as empty text
// still replaces the stored one, since only its presence is tested.
Config effectiveConfig(const Config& stored, const Invocation& invocation)
{
    Config config = stored;
    if (invocation.top) config.top = *invocation.top;
    if (invocation.appl) config.appl = *invocation.appl;
    if (invocation.instance) config.instance = *invocation.instance;
    if (invocation.pool) config.pool = *invocation.pool;
    return config;
}

void printUsage(std::FILE* out)
{
    // The prose is itself the format string, so a percent sign added to it must be doubled.
    std::fprintf(out, "usage: rsmhost [OPTIONS] COMMAND [ARGUMENTS] [COMMAND OPTIONS]\n\n"
                      "Drives the ravidevi library by hand against the RSM stand-in, whose world is\n"
                      "a database shared by every process: its service (rsmsimd) owns it, and every\n"
                      "command's calls go there, each answered only once it is on disk.\n\n"
                      "Commands:\n");
    for (const auto& command : commands()) {
        // The space is added only when there are arguments, which must therefore be "" and not
        // null for a command without them. A head longer than 30 characters is not cut but pushes
        // its summary to the right.
        std::string head = std::string(command.name) + (*command.arguments ? " " : "") + command.arguments;
        std::fprintf(out, "  %-30s %s\n", head.c_str(), command.summary);
    }
    std::fprintf(out, "\nOptions (before or after the command):\n");
    for (const auto& option : kGlobalOptions) {
        std::string head = std::string(option.name) + (option.value ? std::string(" ") + option.value : "");
        std::fprintf(out, "  %-18s %s\n", head.c_str(), option.help);
    }
    std::fprintf(out, "\nEvery command that calls the library first calls rsmSysInitialize with the\n"
                      "configuration (TopPoolName, ApplName, InstanceName) and an operator message\n"
                      "function, then opens a session of its own with rsmLibInitialize on the library\n"
                      "pool, and closes it with rsmTerminate at the end; sessions do not outlast a run.\n"
                      "Every call prints its code, what the code means and the status record.\n\n"
                      "Volumes.  get, delete, query and eject take a volume name and let the library\n"
                      "look it up.  Commands that need ids (mount, dismount, label, pdata, delete-id)\n"
                      "take a VOLUME: a volume name (a side's label id), a cartridge's bar code, or an\n"
                      "id {...} of a logical media, a side or a cartridge; without it they use the\n"
                      "volume that allocate or get obtained last in this world.\n\n"
                      "The world.  --world FILE names the database; its service runs beside it\n"
                      "(FILE.sock, mode 0600), is started by the first command that needs it and ends\n"
                      "after 30 idle seconds.  A world named for the first time starts as the embedded\n"
                      "default world: one ready library LIB1 with four drives and twenty slots, the\n"
                      "media type LTO and twelve cartridges VRX001 to VRX012 in Free\\LTO.  export\n"
                      "writes it as JSON, init-world --from reads such a file.  The stand-in's pauses\n"
                      "return at once, so the library's retries do not wait.\n\n"
                      "Exit status: 0 the library answered 0; 1 it answered another code; 2 bad\n"
                      "arguments; 4 the world could not be reached, read or written, or an argument\n"
                      "names nothing in the world.\n\n"
                      "rsmhost COMMAND --help describes one command.\n");
}

void printCommandHelp(std::FILE* out, const CommandSpec& command)
{
    // The command's strings go in as arguments and not as the format, so they may hold percent
    // signs.
    std::fprintf(out, "usage: rsmhost [OPTIONS] %s%s%s\n\n%s\n\n%s\n", command.name, *command.arguments ? " " : "",
                 command.arguments, command.summary, command.help);
    if (!command.options.empty()) {
        std::fprintf(out, "\nOptions of %s:\n", command.name);
        for (const auto& option : command.options) {
            std::string head = std::string(option.name) + (option.value ? std::string(" ") + option.value : "");
            std::fprintf(out, "  %-18s %s\n", head.c_str(), option.help);
        }
    }
    std::fprintf(out, "\nThe options of every command (--world, --top, --appl, --instance, --pool,\n"
                      "--trace, --json) are listed by rsmhost --help.\n");
}

} // namespace rsmhost
