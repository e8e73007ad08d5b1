// Id comparison and the text form of an id.
#include "model.h"

#include <cstdio>

namespace rsmsim {

// Hands id comparison and the null test to the model's helpers, and prints an id as 38 characters:
// braces around zero-padded uppercase hex groups of 8, 4, 4, 4 and 12 digits.
bool sameId(const NTMS_GUID& a, const NTMS_GUID& b) { return detail::same(a, b); }
bool isNullId(const NTMS_GUID& id) { return detail::isNull(id); }

std::string idText(const NTMS_GUID& id)
{
    char text[40];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned>(id.Data1), static_cast<unsigned>(id.Data2), static_cast<unsigned>(id.Data3),
                  id.Data4[0], id.Data4[1], id.Data4[2], id.Data4[3], id.Data4[4], id.Data4[5], id.Data4[6],
                  id.Data4[7]);
    return text;
}

} // namespace rsmsim
