// Text as roff shows it, for the man pages that the build writes: the
// library's pages (docs/man) and rsmhost(1) (tools/rsmhost).  Header-only,
// with nothing but the standard library, so that each generator takes it
// without depending on the other.
#pragma once

#include <string>
#include <string_view>

namespace roff {

// What a '-' of the text becomes.  A hyphen breaks words and may print as
// a dash; a minus sign prints as the '-' a reader types, which options and
// code need.
enum class Dashes {
    hyphens, // as written, except an arrow "->", whose '-' is a minus
    minus,   // every '-' a minus sign
};

// The text with its backslashes escaped and '-' as `dashes` says, and no
// line that roff would take for a request (one starting with '.' or '\'').
// `atLineStart` says whether the text begins a line of the page.
inline std::string escaped(std::string_view text, Dashes dashes, bool atLineStart = true)
{
    std::string out;
    out.reserve(text.size());
    bool lineStart = atLineStart;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (lineStart && (c == '.' || c == '\'')) out += "\\&";
        if (c == '\\')
            out += "\\e";
        else if (c == '-' && (dashes == Dashes::minus || text.substr(i + 1, 1) == ">"))
            out += "\\-";
        else
            out += c;
        lineStart = c == '\n';
    }
    return out;
}

} // namespace roff
