// Writes the library's man pages from include/ravidevi.h: one page per
// entry point from the block above its declaration, and ravidevi(3) from a
// template whose markers take the header's overview, records, return codes
// and status locations.  The pages are made at every build, so that what
// `man` shows is what the header says.
//
//   header_pages HEADER TEMPLATE EXAMPLES_DIR OUT_DIR VERSION DATE
//
// Each entry point's EXAMPLE section is EXAMPLES_DIR/NAME.c, a translation
// unit that the tests compile; a missing one fails the build.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <roff.h>

namespace {

// One entry of a return or location list. The parser leaves the tag empty for plain paragraphs,
// and writeItems picks the roff form by that.
struct Item {
    std::string tag; // a code or location number, or several; empty for a paragraph
    std::string text;
};

// What parseEntryPoint takes from one declaration and the comment above it; the page writers only
// read it.
struct EntryPoint {
    std::string name;
    // Held without its closing full stop: the NAME line goes without one, and ravidevi(3) puts it
    // back.
    std::string summary;
    std::vector<std::string> description; // paragraphs
    // On one line, without RSM_API and RSM_CDECL; wrappedDeclaration breaks it again for the page.
    std::string declaration;
    std::string returnsText; // "Returns 0 always; ..." when there is no list
    // Filled only when the block has the line "Returns:" by itself; otherwise returnsText is set
    // instead.
    std::vector<Item> returns;
    std::string locationsIntro;
    std::vector<Item> locations;
};

struct Code {
    std::string name;
    // Kept as text, because writeOverview compares it with the tags of the return lists character
    // by character.
    std::string value;
    std::string text;
};

// Everything the pages draw from the header. The codes and entry points keep the header's order,
// which the overview page follows; records are looked up by name.
struct Header {
    std::vector<std::string> intro; // paragraphs
    std::vector<Code> codes;
    // Tagged items only; they take the place of the "as above." lines of the entry points.
    std::vector<Item> sharedLocations;
    std::map<std::string, std::string> records; // name -> declaration as written
    std::vector<EntryPoint> entryPoints;
};

// Ends the program with 1, which fails a build step. Being noreturn, it may also close a function
// that has to return a reference, as entryNamed does.
[[noreturn]] void fail(const std::string& why)
{
    std::cerr << "header_pages: " << why << "\n";
    std::exit(1);
}

// Strips blanks only, not tabs or carriage returns. A text of nothing but blanks comes back empty,
// which callers use as their test for a blank line.
std::string trim(std::string_view text)
{
    size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    size_t last = text.find_last_not_of(' ');
    return std::string(text.substr(first, last - first + 1));
}

// A text shorter than the prefix compares unequal, since substr cuts at the end instead of
// throwing.
bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// Gives npos for a blank line, so test for that first, as listItems does.
size_t indentOf(const std::string& line) { return line.find_first_not_of(' '); }

// The text of a comment's lines, without "/* ", " * " and "*/"; the
// indentation inside the comment is kept.
std::vector<std::string> commentText(const std::vector<std::string>& raw)
{
    std::vector<std::string> text;
    for (std::string line : raw) {
        if (size_t end = line.rfind("*/"); end != std::string::npos) line.erase(end);
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        // Exactly three characters go: " *   70  text" becomes "  70  text", with the two-space
        // indent that listItems expects of an item.
        if (startsWith(line, "/* ") || startsWith(line, " * "))
            line.erase(0, 3);
        else if (line == "/*" || line == " *")
            line.clear();
        text.push_back(line);
    }
    return text;
}

// Lines joined into one paragraph, each sentence on a line of its own, as
// roff wants them.
std::string joinParagraph(const std::vector<std::string>& lines)
{
    std::string joined;
    for (const std::string& line : lines) {
        std::string part = trim(line);
        if (part.empty()) continue;
        // A line that ends in a full stop is joined with two blanks, others with one, and the loop
        // below takes a full stop with two blanks as a sentence's end. Thus "Opens it." and "Then
        // waits" stay two lines, while "e.g. this" within a line is not broken.
        if (!joined.empty()) joined += joined.ends_with('.') ? "  " : " ";
        joined += part;
    }
    std::string out;
    for (size_t i = 0; i < joined.size(); ++i) {
        if (joined.compare(i, 3, ".  ") == 0) {
            out += ".\n";
            // Two here and one from the loop step past all three characters.
            i += 2;
        } else if (joined[i] == ' ' && !out.empty() && out.back() == ' ') {
            continue;
        } else {
            out += joined[i];
        }
    }
    return out;
}

// Splits at blank lines; several in a row count as one, so no paragraph comes out empty.
// parseEntryPoint relies on that when it changes a paragraph's first letter.
std::vector<std::string> paragraphs(const std::vector<std::string>& lines)
{
    std::vector<std::string> result;
    std::vector<std::string> current;
    for (const std::string& line : lines) {
        if (trim(line).empty()) {
            if (!current.empty()) result.push_back(joinParagraph(current));
            current.clear();
        } else {
            current.push_back(line);
        }
    }
    // The last paragraph may have no blank line after it to close it.
    if (!current.empty()) result.push_back(joinParagraph(current));
    return result;
}

// "70", "301, 302, 303, 304": the tag of an item, when the line is one.
std::optional<std::pair<std::string, std::string>> taggedItem(const std::string& body)
{
    // Steps over digits, and over a comma and blank only if a digit follows, so "301, 302  text"
    // stops at 8 and gives the tag "301, 302".
    size_t i = 0;
    while (i < body.size() && (std::isdigit(static_cast<unsigned char>(body[i])) ||
                               (body.compare(i, 2, ", ") == 0 && i + 2 < body.size() &&
                                std::isdigit(static_cast<unsigned char>(body[i + 2]))))) {
        i += body[i] == ',' ? 2 : 1;
    }
    // Two blanks must part the tag from its text. That keeps "906, 999 as above." and a sentence
    // opening with a number out of the tagged items.
    if (i == 0 || body.compare(i, 2, "  ") != 0) return std::nullopt;
    return std::pair{body.substr(0, i), trim(body.substr(i))};
}

// A list as the header writes it: items at two spaces ("  0    text"),
// their continuations deeper, paragraphs at two spaces between them.
std::vector<Item> listItems(const std::vector<std::string>& lines)
{
    // Both vectors grow together: bodies[i] holds the lines of items[i] until the last loop joins
    // them.
    std::vector<Item> items;
    std::vector<std::vector<std::string>> bodies;
    bool paragraphOpen = false;
    for (const std::string& line : lines) {
        if (trim(line).empty()) {
            // A blank line only keeps the next shallow line from joining the paragraph; a deeper
            // line after it still goes to the last item.
            paragraphOpen = false;
            continue;
        }
        size_t indent = indentOf(line);
        std::string body = line.substr(indent);
        if (indent > 2 && !items.empty()) {
            bodies.back().push_back(body);
            continue;
        }
        if (auto tagged = taggedItem(body)) {
            items.push_back({tagged->first, {}});
            bodies.push_back({tagged->second});
            paragraphOpen = false;
        } else if (paragraphOpen && !body.ends_with("as above.")) {
            bodies.back().push_back(body);
        } else {
            // A line ending in "as above." gets an item of its own even inside a paragraph,
            // because writeItems recognizes it by the end of the item's text.
            items.push_back({{}, {}});
            bodies.push_back({body});
            paragraphOpen = !body.ends_with("as above.");
        }
    }
    for (size_t i = 0; i < items.size(); ++i)
        items[i].text = joinParagraph(bodies[i]);
    return items;
}

// Cuts one block into heading, description, returns and locations by the lines that open them. The
// sections must stand in that order, since the ranges below run from one marker to the next.
EntryPoint parseEntryPoint(const std::vector<std::string>& text, const std::string& declaration)
{
    EntryPoint entry;
    entry.declaration = declaration;
    // For "int rsmTerminate(HANDLE session);" the bracket is at 16 and the last blank before it at
    // 3, so the name is the twelve characters from 4 on.
    size_t open = declaration.find('(');
    size_t nameStart = declaration.rfind(' ', open);
    entry.name = declaration.substr(nameStart + 1, open - nameStart - 1);

    // The block's first line has to hold the whole summary, from the entry point's name to a full
    // stop.
    const std::string heading = entry.name + " - ";
    if (text.empty() || !startsWith(text[0], heading) || !text[0].ends_with('.'))
        fail(entry.name + ": the block does not open with \"" + heading + "summary.\"");
    entry.summary = text[0].substr(heading.size(), text[0].size() - heading.size() - 1);

    // text.size() stands for "not found". The first line that opens with "Returns" counts, so a
    // description line must not wrap to begin with that word; for the locations the last match
    // counts.
    size_t returns = text.size();
    size_t locations = text.size();
    for (size_t i = 1; i < text.size(); ++i) {
        if (returns == text.size() && startsWith(text[i], "Returns")) returns = i;
        if (startsWith(text[i], "Status locations")) locations = i;
    }
    if (returns == text.size()) fail(entry.name + ": the block says nothing of what it returns");
    entry.description = paragraphs({text.begin() + 1, text.begin() + static_cast<long>(returns)});
    // "Mounts extP->LMID ..." is read on the page as "rsmMountMedia mounts ...".
    if (!entry.description.empty()) {
        std::string& first = entry.description.front();
        first[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(first[0])));
        first = entry.name + " " + first;
    }

    std::vector<std::string> returnLines(text.begin() + static_cast<long>(returns) + 1,
                                         text.begin() + static_cast<long>(locations));
    if (text[returns] == "Returns:")
        entry.returns = listItems(returnLines);
    else
        entry.returnsText = joinParagraph({text[returns]});

    if (locations < text.size()) {
        // "Status locations, as the drive gives them:" becomes "As the drive gives them."; a bare
        // "Status locations:" leaves the intro empty. With neither comma nor colon, npos + 1 is 0
        // and the whole line is taken.
        std::string head = text[locations];
        std::string intro = trim(head.substr(head.find_first_of(",:") + 1));
        if (!intro.empty()) {
            if (intro.ends_with(':')) intro.back() = '.';
            intro[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(intro[0])));
        }
        entry.locationsIntro = intro;
        entry.locations = listItems({text.begin() + static_cast<long>(locations) + 1, text.end()});
    }
    return entry;
}

// Reads the header in one pass. The last block comment is held until the next line that is not
// blank, so a block belongs to the declaration below it, with blank lines allowed between.
Header parseHeader(const std::string& path)
{
    std::ifstream in(path);
    if (!in) fail("cannot read " + path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);

    Header header;
    bool inCodes = false;
    std::vector<std::string> comment;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (startsWith(line, "/*")) {
            comment.clear();
            // This loop and the two like it below move the outer index, so the lines they take in
            // are not looked at again.
            for (; i < lines.size(); ++i) {
                comment.push_back(lines[i]);
                if (lines[i].find("*/") != std::string::npos) break;
            }
            std::vector<std::string> text = commentText(comment);
            if (header.intro.empty()) header.intro = paragraphs(text);
            // Codes are collected only between the "Return codes." and "Status locations."
            // comments, which keeps RSM_ macros defined elsewhere out of the list.
            if (!text.empty() && startsWith(text[0], "Return codes.")) inCodes = true;
            if (!text.empty() && startsWith(text[0], "Status locations.")) {
                inCodes = false;
                header.sharedLocations = listItems(text);
                // The heading line comes out of listItems as an untagged item; dropping those
                // leaves the entries that writeItems can find by number.
                std::erase_if(header.sharedLocations, [](const Item& item) { return item.tag.empty(); });
            }
            // Skips the clear at the end of the loop, so the comment is still there for the line
            // below.
            continue;
        }
        std::vector<std::string> text = commentText(comment);
        if (inCodes && startsWith(line, "#define RSM_")) {
            std::istringstream fields(line.substr(8));
            Code code;
            fields >> code.name >> code.value;
            code.text = joinParagraph(text);
            header.codes.push_back(code);
        } else if (startsWith(line, "typedef struct ")) {
            // Taken as written, comments inside included, up to the line that begins with "} ";
            // from "} RsmStatus;" the name is "RsmStatus".
            std::string record;
            std::string name;
            for (; i < lines.size(); ++i) {
                record += lines[i] + "\n";
                if (startsWith(lines[i], "} ")) {
                    name = lines[i].substr(2, lines[i].find(';') - 2);
                    break;
                }
            }
            header.records[name] = record;
        } else if (startsWith(line, "RSM_API ")) {
            // May span several lines; the first semicolon ends it. "RSM_API int RSM_CDECL
            // rsmTerminate(HANDLE session);" ends up as "int rsmTerminate(HANDLE session);".
            std::string declaration;
            for (; i < lines.size(); ++i) {
                declaration += (declaration.empty() ? "" : " ") + trim(lines[i]);
                if (lines[i].find(';') != std::string::npos) break;
            }
            for (std::string_view drop : {"RSM_API ", "RSM_CDECL "}) {
                size_t at = declaration.find(drop);
                if (at != std::string::npos) declaration.erase(at, drop.size());
            }
            header.entryPoints.push_back(parseEntryPoint(text, declaration));
        }
        // Any other line uses the comment up. An entry point without a block of its own thus gets
        // an empty text, and parseEntryPoint fails on it.
        if (!trim(line).empty()) comment.clear();
    }
    // A header whose layout no longer matches this parser would otherwise yield empty lists
    // without an error.
    if (header.entryPoints.empty()) fail(path + " declares no entry point");
    if (header.codes.empty()) fail(path + " defines no return code");
    return header;
}

// ---- roff -------------------------------------------------------------

// Text for a filled paragraph: escaped, hyphens left as written, the
// entry points set in bold.
std::string roffText(const std::string& text, const std::set<std::string>& names)
{
    auto isWordChar = [&](size_t i) { return std::isalnum(static_cast<unsigned char>(text[i])) != 0; };
    std::string out;
    size_t written = 0; // text before it is in out
    auto writeUpTo = [&](size_t end) {
        // roff reads a dot or an apostrophe at the start of a line as a request, so roff::escaped
        // is told whether this piece starts one. In "rsmDelete." the dot follows the bold name and
        // does not.
        bool lineStart = written == 0 || text[written - 1] == '\n';
        out += roff::escaped(std::string_view(text).substr(written, end - written), roff::Dashes::hyphens, lineStart);
        written = end;
    };
    for (size_t i = 0; i < text.size(); ++i) {
        // A name counts only as a whole word: "xrsmDelete" is passed over here, and "rsmDeletes"
        // is not found in names.
        if ((i > 0 && isWordChar(i - 1)) || text.compare(i, 3, "rsm") != 0) continue;
        size_t end = i;
        while (end < text.size() && isWordChar(end))
            ++end;
        std::string word = text.substr(i, end - i);
        if (names.contains(word)) {
            writeUpTo(i);
            out += "\\fB" + word + "\\fP";
            written = end;
        }
        i = end - 1;
    }
    writeUpTo(text.size());
    return out;
}

// Text for a no-fill block (code): also every '-' is a minus, so that the
// code can be copied from the page.
std::string roffCode(const std::string& code) { return roff::escaped(code, roff::Dashes::minus); }

// Fits the declaration into 72 columns where it can by breaking after commas, with later lines
// indented to stand under the first parameter.
std::string wrappedDeclaration(const std::string& declaration)
{
    size_t open = declaration.find('(');
    std::string indent(open + 1, ' ');
    std::string out;
    std::string line = declaration.substr(0, open + 1);
    std::string rest = declaration.substr(open + 1);
    size_t start = 0;
    while (start < rest.size()) {
        size_t comma = rest.find(", ", start);
        // A part keeps its comma but not the blank after it; the blank is added again only if the
        // part joins a line already begun.
        std::string part = comma == std::string::npos ? rest.substr(start) : rest.substr(start, comma + 1 - start);
        start = comma == std::string::npos ? rest.size() : comma + 2;
        // A line that holds just the indent or ends in the opening bracket is not broken, so a
        // parameter too wide for the limit runs past it and leaves no empty line.
        if (line.size() + part.size() + 1 > 72 && line != indent && !line.ends_with('(')) {
            out += line + "\n";
            line = indent;
        } else if (!line.ends_with('(') && line != indent) {
            line += ' ';
        }
        line += part;
    }
    return out + line;
}

// A tagged item becomes a .TP entry with its tag in bold, an untagged one a .PP paragraph unless
// it can be expanded.
void writeItems(std::ostream& out, const std::vector<Item>& items, const Header& header,
                const std::set<std::string>& names)
{
    for (const Item& item : items) {
        if (!item.tag.empty()) {
            out << ".TP\n.B " << item.tag << "\n" << roffText(item.text, names) << "\n";
            continue;
        }
        // "906, 999 as above.": the locations that every entry point shares.
        if (item.text.ends_with(" as above.")) {
            std::string numbers = item.text.substr(0, item.text.size() - std::string(" as above.").size());
            // The expansion is all or nothing: if one number has no shared entry of exactly that
            // tag, the sentence is printed as it stands.
            bool all = true;
            std::istringstream list(numbers);
            std::vector<const Item*> shared;
            for (std::string number; std::getline(list, number, ',');) {
                number = trim(number);
                auto found = std::find_if(header.sharedLocations.begin(), header.sharedLocations.end(),
                                          [&](const Item& s) { return s.tag == number; });
                if (found == header.sharedLocations.end())
                    all = false;
                else
                    shared.push_back(&*found);
            }
            if (all && !shared.empty()) {
                for (const Item* s : shared)
                    out << ".TP\n.B " << s->tag << "\n" << roffText(s->text, names) << "\n";
                continue;
            }
        }
        out << ".PP\n" << roffText(item.text, names) << "\n";
    }
}

// Returns the file with its line ends, the last included; one that cannot be opened ends the run,
// which is how a missing example stops the build.
std::string readFile(const std::string& path)
{
    std::ifstream in(path);
    if (!in) fail("cannot read " + path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Being a set, it yields the names in sorted order, and so do the SEE ALSO lists of the entry
// pages.
std::set<std::string> namesOf(const Header& header)
{
    std::set<std::string> names;
    for (const EntryPoint& entry : header.entryPoints)
        names.insert(entry.name);
    return names;
}

std::string upper(std::string text)
{
    // toupper is undefined for negative values other than EOF, which a plain char may hold, hence
    // the cast.
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The .nh request turns hyphenation off, so identifiers are not split with a hyphen at a line's
// end.
std::string titleLine(const std::string& name, const std::string& version, const std::string& date)
{
    return ".TH " + upper(name) + " 3 \"" + date + "\" \"ravidevi " + version + "\" \"ravidevi Manual\"\n.nh\n";
}

// Writes one entry point's page; the whole header comes along for the names to set in bold and for
// the shared locations.
void writeEntryPage(const EntryPoint& entry, const Header& header, const std::string& examples, const std::string& dir,
                    const std::string& version, const std::string& date)
{
    std::set<std::string> names = namesOf(header);
    std::ofstream out(dir + "/" + entry.name + ".3");
    out << titleLine(entry.name, version, date);
    out << ".SH NAME\n" << entry.name << " \\- " << entry.summary << "\n";
    out << ".SH SYNOPSIS\n.nf\n.B #include <ravidevi.h>\n.PP\n";
    std::istringstream declaration(wrappedDeclaration(entry.declaration));
    for (std::string line; std::getline(declaration, line);)
        out << ".B \"" << roffCode(line) << "\"\n";
    out << ".fi\n.PP\nLink with \\fB\\-lravidevi\\fP (\\fBpkg\\-config \\-\\-libs ravidevi\\fP), or with the CMake "
           "target \\fBravidevi::ravidevi\\fP of \\fBfind_package(ravidevi)\\fP.\n";
    out << ".SH DESCRIPTION\n";
    // .SH starts a paragraph by itself, so .PP goes only before the later ones.
    for (size_t i = 0; i < entry.description.size(); ++i)
        out << (i ? ".PP\n" : "") << roffText(entry.description[i], names) << "\n";
    out << ".SH RETURN VALUE\n";
    if (!entry.returnsText.empty()) out << roffText(entry.returnsText, names) << "\n";
    writeItems(out, entry.returns, header, names);
    // Without items the whole section is left out, the intro with it.
    if (!entry.locations.empty()) {
        out << ".SH STATUS LOCATIONS\nThe status record's \\fIlocation\\fP names the step that wrote it, "
               "with \\fIfuncName\\fP and \\fIrc\\fP as given here.\n";
        if (!entry.locationsIntro.empty()) out << roffText(entry.locationsIntro, names) << "\n";
        writeItems(out, entry.locations, header, names);
    }
    // The example has to end in a newline, because .RE follows its text directly and is a request
    // only at the start of a line.
    out << ".SH EXAMPLE\n.nf\n.RS\n" << roffCode(readFile(examples + "/" + entry.name + ".c")) << ".RE\n.fi\n";

    // The declaration, the description and the item texts are searched for the other entry points;
    // returnsText and the locations' intro are not.
    std::set<std::string> related;
    std::string all = entry.declaration;
    for (const std::string& p : entry.description)
        all += " " + p;
    for (const Item& item : entry.returns)
        all += " " + item.text;
    for (const Item& item : entry.locations)
        all += " " + item.text;
    for (const std::string& name : names)
        if (name != entry.name && all.find(name) != std::string::npos) related.insert(name);
    // The comma is written just before the next name, giving ".BR ravidevi (3)," and then ".BR
    // rsmDelete (3)", so the last one has none.
    out << ".SH SEE ALSO\n.BR ravidevi (3)";
    for (const std::string& name : related)
        out << ",\n.BR " << name << " (3)";
    out << "\n";
    // A failed open leaves the stream's error state set through the writes, so this one test also
    // catches a missing directory.
    if (!out) fail("cannot write " + dir + "/" + entry.name + ".3");
}

// ravidevi(3): the template's lines, its markers replaced:
//   @INTRO@  @DESCRIPTION name@  @RECORD name@  @ENTRY_POINTS@
//   @RETURN_CODES@  @STATUS_LOCATIONS@  @SEE_ALSO@  @VERSION@  @DATE@
void writeOverview(const Header& header, const std::string& templatePath, const std::string& dir,
                   const std::string& version, const std::string& date)
{
    std::set<std::string> names = namesOf(header);
    auto entryNamed = [&](const std::string& name) -> const EntryPoint& {
        for (const EntryPoint& entry : header.entryPoints)
            if (entry.name == name) return entry;
        fail("the template names " + name + ", which the header does not declare");
    };
    auto paragraphsOut = [&](std::ostream& out, const std::vector<std::string>& list) {
        for (size_t i = 0; i < list.size(); ++i)
            out << (i ? ".PP\n" : "") << roffText(list[i], names) << "\n";
    };

    std::ofstream out(dir + "/ravidevi.3");
    std::istringstream lines(readFile(templatePath));
    for (std::string line; std::getline(lines, line);) {
        // These two are replaced anywhere in a line and before the tests below, so a line may even
        // start with them. The value must not contain its own marker, or the search would not end.
        for (auto [marker, value] : {std::pair<std::string, std::string>{"@VERSION@", version}, {"@DATE@", date}}) {
            for (size_t at; (at = line.find(marker)) != std::string::npos;)
                line.replace(at, marker.size(), value);
        }
        if (line == "@INTRO@") {
            paragraphsOut(out, header.intro);
        } else if (startsWith(line, "@DESCRIPTION ")) {
            // 13 is the length of "@DESCRIPTION " and 14 adds the closing @, so "@DESCRIPTION
            // rsmDelete@" gives "rsmDelete".
            const EntryPoint& entry = entryNamed(line.substr(13, line.size() - 14));
            out << ".PP\n";
            paragraphsOut(out, entry.description);
        } else if (startsWith(line, "@RECORD ")) {
            std::string name = line.substr(8, line.size() - 9);
            auto record = header.records.find(name);
            if (record == header.records.end()) fail("the header declares no record " + name);
            out << ".PP\n.nf\n.RS\n" << roffCode(record->second) << ".RE\n.fi\n";
        } else if (line == "@ENTRY_POINTS@") {
            for (const EntryPoint& entry : header.entryPoints)
                out << ".TP\n.BR " << entry.name << " (3)\n" << entry.summary << ".\n";
        } else if (line == "@RETURN_CODES@") {
            for (const Code& code : header.codes) {
                // Gathers the entry points whose return lists name this code; those with only a
                // returnsText do not appear.
                std::vector<std::string> by;
                for (const EntryPoint& entry : header.entryPoints)
                    for (const Item& item : entry.returns) {
                        // "301, 302" splits into "301" and " 302", hence the trim. Entry points
                        // are visited one after another, so comparing with the last name is enough
                        // to avoid doubles.
                        std::istringstream tags(item.tag);
                        for (std::string tag; std::getline(tags, tag, ',');)
                            if (trim(tag) == code.value && (by.empty() || by.back() != entry.name))
                                by.push_back(entry.name);
                    }
                // For code 147 the request is .BR 147 " (RSM_OBJECT_MISSING)": number bold, name
                // roman, the quotes keeping the blank.
                out << ".TP\n.BR " << code.value << " \" (" << code.name << ")\"\n"
                    << roffText(code.text, names) << "\n";
                if (!by.empty()) {
                    std::string list;
                    for (const std::string& name : by)
                        list += (list.empty() ? "" : ", ") + name;
                    out << ".br\nReturned by " << roffText(list, names) << ".\n";
                }
            }
        } else if (line == "@STATUS_LOCATIONS@") {
            out << ".SS Every entry point that takes a status record\n";
            writeItems(out, header.sharedLocations, header, names);
            for (const EntryPoint& entry : header.entryPoints) {
                if (entry.locations.empty()) continue;
                out << ".SS " << entry.name << "\n";
                if (!entry.locationsIntro.empty()) out << roffText(entry.locationsIntro, names) << "\n";
                // The shared locations already stand at the head of this section, so the "as
                // above." lines are left out here.
                std::vector<Item> own;
                for (const Item& item : entry.locations)
                    if (!item.text.ends_with(" as above.")) own.push_back(item);
                writeItems(out, own, header, names);
            }
        } else if (line == "@SEE_ALSO@") {
            bool first = true;
            for (const EntryPoint& entry : header.entryPoints) {
                out << (first ? "" : ",\n") << ".BR " << entry.name << " (3)";
                first = false;
            }
            out << "\n";
        } else if (startsWith(line, "@")) {
            // Stops at a misspelt marker, which would otherwise be printed as text on the page.
            fail("unknown marker in the template: " + line);
        } else {
            out << line << "\n";
        }
    }
    if (!out) fail("cannot write " + dir + "/ravidevi.3");
}

} // namespace

int main(int argc, char** argv)
{
    // A wrong call answers 2, while fail ends with 1.
    if (argc != 7) {
        std::cerr << "usage: header_pages HEADER TEMPLATE EXAMPLES_DIR OUT_DIR VERSION DATE\n";
        return 2;
    }
    // The header is parsed in full before the first page is opened, so one that fails to parse
    // leaves OUT_DIR as it was; a later failure can leave pages already written.
    Header header = parseHeader(argv[1]);
    for (const EntryPoint& entry : header.entryPoints)
        writeEntryPage(entry, header, argv[3], argv[4], argv[5], argv[6]);
    writeOverview(header, argv[2], argv[4], argv[5], argv[6]);
    return 0;
}
