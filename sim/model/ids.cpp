// Id comparison and the text form of an id.
#include "model/model.h"

#include <cctype>
#include <cstdio>

namespace rsmsim {

bool sameId(const NTMS_GUID& a, const NTMS_GUID& b) { return detail::same(a, b); }
bool isNullId(const NTMS_GUID& id) { return detail::isNull(id); }

std::string idText(const NTMS_GUID& id)
{
    // By hand rather than by snprintf: every record written names its ids.
    static const char digits[] = "0123456789ABCDEF";
    // 38 is 32 hex digits, 4 hyphens and 2 braces. The writes below go through a raw pointer, so
    // they must add up to exactly that.
    std::string text(38, '\0');
    char* out = text.data();
    // Writes the highest digit first and keeps leading zeros: 0x2F with count 4 gives "002F".
    auto hex = [&out](unsigned long value, int count) {
        for (int shift = 4 * (count - 1); shift >= 0; shift -= 4)
            *out++ = digits[(value >> shift) & 0xF];
    };
    *out++ = '{';
    hex(id.Data1, 8);
    *out++ = '-';
    hex(id.Data2, 4);
    *out++ = '-';
    hex(id.Data3, 4);
    *out++ = '-';
    for (int i = 0; i < 8; ++i) {
        if (i == 2) *out++ = '-';
        hex(id.Data4[i], 2);
    }
    *out++ = '}';
    return text;
}

// Reads the form idText writes, and accepts lower-case digits too. Any other length, punctuation
// or character answers nullopt.
std::optional<NTMS_GUID> parseIdText(const std::string& text)
{
    static const std::string shape = "{........-....-....-....-............}";
    if (text.size() != shape.size()) return std::nullopt;
    // The shape has exactly 32 dots, so count cannot run past the array.
    unsigned digits[32];
    size_t count = 0;
    for (size_t i = 0; i < shape.size(); ++i) {
        if (shape[i] != '.') {
            if (text[i] != shape[i]) return std::nullopt;
            continue;
        }
        // The cast matters because isxdigit is undefined for negative char values.
        if (!std::isxdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
        char c = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
        // '7' gives 7, and 'C' gives 2 + 10 = 12.
        digits[count++] = static_cast<unsigned>(c <= '9' ? c - '0' : c - 'A' + 10);
    }
    // Joins n digits from position from, highest first: 1 and 15 give 1 << 4 | 15 = 31.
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

} // namespace rsmsim
