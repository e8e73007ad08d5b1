// Byte texts, ids and case-blind comparison.
#include "text.h"

#include <algorithm>
#include <cctype>

namespace rsmhost {

std::string bytesToUtf8(const std::string& bytes)
{
    std::string text;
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

std::optional<std::string> utf8ToBytes(const std::string& text)
{
    std::string bytes;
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

std::optional<NTMS_GUID> parseId(const std::string& text)
{
    static const std::string shape = "{........-....-....-....-............}";
    if (text.size() != shape.size()) return std::nullopt;
    unsigned digits[32];
    size_t count = 0;
    for (size_t i = 0; i < shape.size(); ++i) {
        if (shape[i] != '.') {
            if (text[i] != shape[i]) return std::nullopt;
            continue;
        }
        if (!std::isxdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
        char c = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
        digits[count++] = static_cast<unsigned>(c <= '9' ? c - '0' : c - 'A' + 10);
    }
    auto take = [&](size_t from, size_t n) {
        std::uint32_t value = 0;
        for (size_t i = from; i < from + n; ++i)
            value = value << 4 | digits[i];
        return value;
    };
    NTMS_GUID id{};
    id.Data1 = take(0, 8);
    id.Data2 = static_cast<WORD>(take(8, 4));
    id.Data3 = static_cast<WORD>(take(12, 4));
    for (size_t i = 0; i < 8; ++i)
        id.Data4[i] = static_cast<BYTE>(take(16 + 2 * i, 2));
    return id;
}

bool sameText(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

} // namespace rsmhost
