// Texts of the stand-in and of the library are bytes of the ANSI code page;
// JSON texts are Unicode.  rsmhost, like the stand-in's world file, writes
// each byte as the character of the same value (U+0000 to U+00FF), so that
// any byte survives a round trip through the world file.
#pragma once

#include <rsmsim/platform.h>

#include <optional>
#include <string>

namespace rsmhost {

std::string bytesToUtf8(const std::string& bytes);
// Nothing when a character lies above U+00FF or the text is no UTF-8.
std::optional<std::string> utf8ToBytes(const std::string& text);

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", hex digits in either case.
std::optional<NTMS_GUID> parseId(const std::string& text);

bool sameText(const std::string& a, const std::string& b); // without regard to letter case

} // namespace rsmhost
