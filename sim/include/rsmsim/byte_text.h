// The model's texts are bytes; the world's JSON form writes each byte as
// the character of the same value (U+0000 to U+00FF), in UTF-8.  Written
// once here for the stand-in and for the store, which reads and writes the
// same texts without linking the stand-in.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace rsmsim::bytetext {

inline std::string toUtf8(const std::string& bytes)
{
    std::string text;
    text.reserve(bytes.size());
    for (unsigned char byte : bytes) {
        if (byte < 0x80) {
            text.push_back(static_cast<char>(byte));
        } else {
            text.push_back(static_cast<char>(0xC0 | (byte >> 6)));
            text.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
        }
    }
    return text;
}

// Nothing when the text holds a character above U+00FF or is not UTF-8.
inline std::optional<std::string> fromUtf8(std::string_view text)
{
    std::string bytes;
    bytes.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            bytes.push_back(static_cast<char>(lead));
            continue;
        }
        if ((lead != 0xC2 && lead != 0xC3) || i + 1 >= text.size()) return std::nullopt;
        auto next = static_cast<unsigned char>(text[++i]);
        if ((next & 0xC0) != 0x80) return std::nullopt;
        bytes.push_back(static_cast<char>(((lead & 0x03) << 6) | (next & 0x3F)));
    }
    return bytes;
}

} // namespace rsmsim::bytetext
