// rsmhost(1) and the guides' command table, written from the command
// table, the global options, the overview and the exit statuses.
#include "cli/manual.h"

#include "cli/cli.h"

#include <roff.h>

namespace rsmhost {

namespace {

// Text as roff shows it, minus signs as such: options and examples are
// copied from the page.
std::string roff(const std::string& text) { return ::roff::escaped(text, ::roff::Dashes::minus); }

// Paragraphs of help text: blank lines part them; an indented line stays
// as it is (an example).
std::string roffParagraphs(const std::string& text)
{
    // Goes through the text line by line and adds the request that each line needs, so the help
    // texts in the table can stay free of roff.
    std::string out;
    size_t start = 0;
    // The test is <= so that a last line without a newline is handled, and so that start may equal
    // the size. "a\n" gives the line "a" and then an empty one at index 2, which adds a .PP; an
    // empty text gives a single .PP.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        // An indented line is told by a leading blank alone, not by a tab. Each such line gets its
        // own .nf and .fi, so the lines of a longer example are not filled into one another.
        if (line.empty())
            out += ".PP\n";
        else if (line[0] == ' ')
            out += ".nf\n" + roff(line) + "\n.fi\n";
        else
            out += roff(line) + "\n";
        // Steps over the newline. At the last line end is the size, so start becomes size + 1 and
        // the loop ends.
        start = end + 1;
    }
    return out;
}

// The option's name in bold and its value in italics, on one line because it is used as the tag of
// a .TP. A null value means a flag. The name --world with the value FILE gives \fB\-\-world\fR
// \fIFILE\fR.
std::string optionHead(const char* name, const char* value)
{
    std::string head = "\\fB" + roff(name) + "\\fR";
    if (value) head += " \\fI" + roff(value) + "\\fR";
    return head;
}

// "-q: print only ..." is the long option's help with its short letter.
std::string withoutShort(const std::string& help, std::string& shortName)
{
    // "-q: print only ..." sets shortName to "-q" and returns the text from index 4 on. The size
    // test keeps substr(4) from throwing on a short text. Without the prefix shortName is left as
    // it was, so the caller must pass an empty string. fishCompletion parses the same form on its
    // own.
    if (help.size() > 3 && help[0] == '-' && help[2] == ':') {
        shortName = help.substr(0, 2);
        return help.substr(4);
    }
    return help;
}

} // namespace

// Puts the page together in the usual order of man sections. Options, commands and exit statuses
// come from the tables, so they follow a change there; the sections from ENVIRONMENT on are fixed
// text in this function and have to be kept up by hand.
std::string manualPage()
{
    std::string out = ".\\\" Made by rsmhost help --man from rsmhost's command table.\n"
                      ".TH RSMHOST 1 \"\" \"rsmhost " RSMHOST_VERSION "\" \"User Commands\"\n"
                      ".SH NAME\n"
                      "rsmhost \\- drive the ravidevi library by hand, and be its operator\n"
                      ".SH SYNOPSIS\n"
                      ".B rsmhost\n"
                      "[\\fIOPTIONS\\fR] \\fICOMMAND\\fR [\\fIARGUMENTS\\fR] [\\fICOMMAND OPTIONS\\fR]\n"
                      ".SH DESCRIPTION\n";
    // A .PP closes each paragraph, so the next one does not run on in the same block.
    for (const auto& paragraph : overviewParagraphs())
        out += roffParagraphs(paragraph) + ".PP\n";
    out += ".SH OPTIONS\nThese options go before or after the command.\n";
    for (const auto& option : globalOptions()) {
        // Declared inside the loop so that it starts empty for each option; otherwise an option
        // without a short letter would show the one before it.
        std::string shortName;
        std::string help = withoutShort(option.help, shortName);
        // .TP takes the next line as its tag and what follows as the indented text, so short and
        // long name must share one line, as in "-q, " before the long name, with the help on the
        // line below.
        out += ".TP\n" + (shortName.empty() ? "" : "\\fB" + roff(shortName) + "\\fR, ") +
               optionHead(option.name, option.value) + "\n" + roff(help) + "\n";
    }
    out += ".SH COMMANDS\n";
    for (const auto& command : commands()) {
        // arguments is dereferenced, so it must not be null; a command without arguments has "".
        // The quotes make the name and its arguments one heading.
        out += ".SS \"" + roff(command.name) + (*command.arguments ? " " + roff(command.arguments) : "") + "\"\n";
        // The full stop is added here, so a summary in the table should not end with one of its
        // own.
        out += roff(summaryText(command)) + ".\n.PP\n" + roffParagraphs(command.help);
        for (const auto& option : command.options)
            out += ".TP\n" + optionHead(option.name, option.value) + "\n" + roff(option.help) + "\n";
    }
    out += ".SH \"EXIT STATUS\"\n";
    for (const auto& status : exitStatuses())
        out += ".TP\n.B " + std::to_string(status.code) + "\n" + roff(status.meaning) + "\n";
    // This text does not pass through roff(), so its escapes are typed in: a dash to be copied
    // from the page must be written as \\- in the source. The defaults it quotes, such as 30
    // seconds and 1000 milliseconds, are plain words here and do not follow the code that uses
    // them.
    out += ".SH ENVIRONMENT\n"
           ".TP\n.B RSMSIM_WORLD\n"
           "The world database when \\fB\\-\\-world\\fR is not given, the same one that a host\n"
           "application linked against the stand-in works on.  A name ending in .json names a\n"
           "world file that a host process reads at its start instead.\n"
           ".TP\n.B RSMSIM_SERVICE\n"
           "The world's service program to start, instead of the rsmsimd beside the stand-in's\n"
           "library.\n"
           ".TP\n.B RSMSIM_IDLE_SECONDS\n"
           "The seconds that a world's service waits without clients before it ends (30).\n"
           ".TP\n.B PAGER\n"
           "The pager for help, show, requests and trace on a terminal (less when it is unset;\n"
           "empty or cat: none).\n"
           ".TP\n.B RSMHOST_PROGRESS_DELAY_MS\n"
           "How long work runs before init\\-world, export and trace show their progress on a\n"
           "terminal (1000).\n"
           ".TP\n.B TMPDIR\n"
           "Where \\fBdemo\\fR makes its temporary world and trace.\n"
           ".SH FILES\n"
           ".TP\n.I rsmworld.db\n"
           "The world database in the current directory, when neither \\fB\\-\\-world\\fR nor\n"
           "RSMSIM_WORLD names another.\n"
           ".TP\n.IR FILE .sock\n"
           "The socket of the world's service, beside the database, mode 0600; with\n"
           ".IR FILE .lock,\n"
           "which one service holds while it serves the world.\n"
           ".TP\n.IR DIR /rsmDllTrace.txt\n"
           "The library's trace, with \\fB\\-\\-trace\\fR \\fIDIR\\fR.\n"
           ".TP\n.I share/bash\\-completion/completions/rsmhost\n"
           "The bash completion, as \\fBrsmhost completion\\fR prints it.\n"
           ".SH EXAMPLES\n"
           "A volume's way in a world of its own:\n"
           ".PP\n.nf\n"
           ".RS\n"
           "rsmhost \\-\\-world lab.db build\\-pool LIB1 LTO\n"
           "rsmhost \\-\\-world lab.db allocate \\-q\n"
           "rsmhost \\-\\-world lab.db label VOL001\n"
           "rsmhost \\-\\-world lab.db mount VOL001\n"
           "rsmhost \\-\\-world lab.db describe VOL001\n"
           ".RE\n.fi\n"
           ".PP\n"
           "The next mount of any process on that world fails as RSM's would:\n"
           ".PP\n.nf\n.RS\n"
           "rsmhost \\-\\-world lab.db fail MountNtmsMedia \\-\\-result 4304\n"
           "rsmhost \\-\\-world lab.db fail \\-\\-list\n"
           ".RE\n.fi\n"
           ".PP\n"
           "The calls of a host's trace that failed, and a picture of them:\n"
           ".PP\n.nf\n.RS\n"
           "rsmhost trace rsmDllTrace.txt \\-\\-failed \\-\\-svg calls.svg\n"
           ".RE\n.fi\n"
           ".SH \"SEE ALSO\"\n"
           ".BR ravidevi (3),\n"
           ".BR rsmworld (5),\n"
           ".BR rsmsimd (8)\n";
    return out;
}

// Each command gives one table row. Since a "|" would end a cell, even between backquotes, the
// bars in arguments and summaries have to be escaped.
std::string commandTableMarkdown()
{
    std::string out = "| command | entry point | what it does |\n|---|---|---|\n";
    for (const auto& command : commands()) {
        // As in manualPage, arguments must be a string, possibly empty, and not null; the blank is
        // added just when there is something to part.
        std::string head = std::string(command.name) + (*command.arguments ? " " : "") + command.arguments;
        std::string summary = command.summary;
        std::string escaped;
        // Command and summary are joined by the control character 0x1f so that one pass escapes
        // both. A head "a [x|y]" and a summary "s" become "a [x\|y]", the separator and "s".
        for (char c : head + "\x1f" + summary)
            escaped += c == '|' ? std::string("\\|") : std::string(1, c);
        // Always finds the separator, since it was just put in. Escaping makes the text longer, so
        // the place has to be looked up afterwards instead of being taken from the size of head.
        size_t cut = escaped.find('\x1f');
        // entryPoint may be null, for a command that names no library call; its cell then stays
        // empty, without backquotes.
        out += "| `" + escaped.substr(0, cut) + "` | " +
               (command.entryPoint ? "`" + std::string(command.entryPoint) + "`" : "") + " | " +
               escaped.substr(cut + 1) + " |\n";
    }
    return out;
}

} // namespace rsmhost
