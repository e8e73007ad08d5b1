// A small well-formedness check of an XML document: one root element, tags
// that close in order, quoted attributes, and only the predefined entities.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Empty when the document is well-formed, else what is wrong and where.
inline std::string xmlProblem(std::string_view doc)
{
    // Names of the elements not yet closed, the innermost last.
    std::vector<std::string> open;
    size_t at = 0;
    int roots = 0;
    // Captures the position by reference, so a message gives the place reached when the problem is
    // found.
    auto fail = [&](const std::string& what) { return what + " at byte " + std::to_string(at); };
    // Numeric references such as &#10; are refused as well.
    auto entityOk = [&](size_t amp) {
        for (std::string_view e : {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"})
            if (doc.substr(amp, e.size()) == e) return true;
        return false;
    };
    if (doc.substr(0, 5) == "<?xml") {
        at = doc.find("?>");
        if (at == std::string_view::npos) return "unterminated declaration";
        at += 2;
    }
    while (at < doc.size()) {
        char c = doc[at];
        if (c == '&') {
            if (!entityOk(at)) return fail("bad entity");
            ++at;
            continue;
        }
        if (c != '<') {
            // Outside the root only newlines and spaces may stand.
            if (open.empty() && c != '\n' && c != ' ') return fail("text outside the root");
            ++at;
            continue;
        }
        size_t end = doc.find('>', at);
        if (end == std::string_view::npos) return fail("unterminated tag");
        std::string_view tag = doc.substr(at + 1, end - at - 1);
        if (!tag.empty() && tag[0] == '/') {
            // A closing tag must name the innermost open element exactly.
            if (open.empty() || open.back() != tag.substr(1))
                return fail("mismatched </" + std::string(tag.substr(1)) + ">");
            open.pop_back();
        } else {
            // The slash is dropped before the name is read, so <b/> yields the name b.
            bool selfClosing = !tag.empty() && tag.back() == '/';
            if (selfClosing) tag.remove_suffix(1);
            size_t nameEnd = tag.find_first_of(" \n");
            std::string name(tag.substr(0, nameEnd));
            if (name.empty()) return fail("tag without a name");
            // Attributes: name="value" pairs, the values free of '<' and bare '&'.
            std::string_view rest = nameEnd == std::string_view::npos ? "" : tag.substr(nameEnd);
            size_t i = 0;
            while (i < rest.size()) {
                if (rest[i] == ' ' || rest[i] == '\n') {
                    ++i;
                    continue;
                }
                // For x="1" the value starts two places after the equals sign and runs up to the
                // next quote; the scan resumes behind that quote.
                size_t eq = rest.find('=', i);
                if (eq == std::string_view::npos || eq + 1 >= rest.size() || rest[eq + 1] != '"')
                    return fail("attribute without a quoted value in <" + name + ">");
                size_t close = rest.find('"', eq + 2);
                if (close == std::string_view::npos) return fail("unterminated attribute");
                std::string_view value = rest.substr(eq + 2, close - eq - 2);
                if (value.find('<') != std::string_view::npos) return fail("'<' in an attribute");
                // The value is a view into the document, so the distance between the two pointers
                // turns an offset in the value into one in the document.
                for (size_t a = value.find('&'); a != std::string_view::npos; a = value.find('&', a + 1))
                    if (!entityOk(static_cast<size_t>(value.data() - doc.data()) + a)) return fail("bad entity");
                i = close + 1;
            }
            // Only an element met while nothing is open counts as a root, whether or not it closes
            // itself.
            if (open.empty() && ++roots > 1) return fail("a second root element");
            if (!selfClosing) open.push_back(name);
        }
        at = end + 1;
    }
    if (!open.empty()) return "unclosed <" + open.back() + ">";
    // An empty document ends here with no root.
    return roots == 1 ? "" : "no root element";
}

// How often text occurs in doc.
inline size_t occurrences(std::string_view doc, std::string_view text)
{
    size_t n = 0;
    // Moves on by one character, so overlapping matches count too: "aa" is found twice in "aaa".
    for (size_t at = doc.find(text); at != std::string_view::npos; at = doc.find(text, at + 1))
        ++n;
    return n;
}
