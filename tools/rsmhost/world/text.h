// Texts of the stand-in and of the library are bytes of the ANSI code page;
// JSON texts are Unicode.  rsmhost, like the stand-in's JSON form of a
// world, writes each byte as the character of the same value (U+0000 to
// U+00FF), so that any byte survives a round trip through JSON.
#pragma once

#include <rsmsim/control.h>

#include <optional>
#include <string>

namespace rsmhost {

// The stand-in's own codec, so that both sides of the JSON agree.
using rsmsim::bytesToUtf8;
using rsmsim::utf8ToBytes;
inline std::optional<NTMS_GUID> parseId(const std::string& text) { return rsmsim::parseIdText(text); }

bool sameText(const std::string& a, const std::string& b); // without regard to letter case

// The columns that a UTF-8 text takes on a terminal: combining marks take
// none, East Asian wide and full-width characters two, others one.
size_t displayWidth(const std::string& utf8);

} // namespace rsmhost
