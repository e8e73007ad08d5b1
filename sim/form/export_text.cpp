// A world file's text in export's shape, value by value (export_text.h).
#include "form/export_text.h"

#if RSMSIM_WORLD_JSON && RSMSIM_ONE_PASS_READER

#include <rsmsim/byte_text.h>

#include <optional>
#include <string>

namespace rsmsim::detail::exported {

namespace {

using Json = WorldJson;
using store::compact::Field;
using store::compact::IdBytes;
using store::compact::Member;
using store::compact::Writer;

// Deeper than any world file is written; a text nested further is read
// whole.
constexpr int kMostDepth = 32;

// Where the id's hex digits stand in "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
constexpr char kIdShape[] = "{........-....-....-....-............}";
constexpr int kIdDigits[32] = {1,  2,  3,  4,  5,  6,  7,  8,  10, 11, 12, 13, 15, 16, 17, 18,
                               20, 21, 22, 23, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36};

int upperHex(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

int anyHex(char c)
{
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return upperHex(c);
}

// ---- a record's members laid out in the compact form

// An id in its canonical text, not the null id's (which is written null).
// A null is laid out as the null id: the loader refuses it wherever the
// JSON form's reader does (an object's own id, a list's element, the few
// references an object cannot do without).
bool layId(od::value value, Writer& out)
{
    bool null = false;
    if (value.is_null().get(null)) return false;
    if (null) {
        out.id(IdBytes{});
        return true;
    }
    od::raw_json_string raw;
    if (value.get_raw_json_string().get(raw)) return false;
    // Compared up to the first difference: the closing quote differs from
    // every character of the shape, so nothing past the string is read.
    const char* text = raw.raw();
    for (size_t i = 0; i < sizeof kIdShape - 1; ++i)
        if (kIdShape[i] == '.' ? upperHex(text[i]) < 0 : text[i] != kIdShape[i]) return false;
    if (text[sizeof kIdShape - 1] != '"') return false;
    IdBytes id{};
    bool null16 = true;
    for (int i = 0; i < 16; ++i) {
        id[i] = static_cast<std::uint8_t>(upperHex(text[kIdDigits[2 * i]]) << 4 | upperHex(text[kIdDigits[2 * i + 1]]));
        null16 = null16 && id[i] == 0;
    }
    if (null16) return false;
    out.id(id);
    return true;
}

// A text of byte characters (U+0000 to U+00FF), as the model's bytes.
bool layText(od::value value, Writer& out)
{
    std::string_view text;
    if (value.get_string().get(text)) return false;
    std::optional<std::string> bytes = bytetext::fromUtf8(text);
    if (!bytes) return false;
    out.text(*bytes);
    return true;
}

// A whole number written as one (no sign, fraction or exponent) up to max.
bool layWhole(od::value value, std::uint64_t max, std::uint64_t& number)
{
    std::string_view token = value.raw_json_token();
    if (token.empty() || token[0] < '0' || token[0] > '9') return false;
    return !value.get_uint64().get(number) && number <= max;
}

bool layField(Field field, od::value value, Writer& out)
{
    switch (field) {
    case Field::Id:
        return layId(value, out);
    case Field::Text:
        return layText(value, out);
    case Field::Number: {
        std::uint64_t number = 0;
        if (!layWhole(value, 0xFFFFFFFFu, number)) return false;
        out.number(static_cast<std::uint32_t>(number));
        return true;
    }
    case Field::Counter: {
        std::uint64_t number = 0;
        if (!layWhole(value, UINT64_MAX, number)) return false;
        out.counter(number);
        return true;
    }
    case Field::Flag: {
        bool flag = false;
        if (value.get_bool().get(flag)) return false;
        out.flag(flag);
        return true;
    }
    case Field::Ids: {
        // The count comes first in the compact form.
        od::array list;
        size_t count = 0;
        if (value.get_array().get(list) || list.count_elements().get(count)) return false;
        out.count(count);
        for (auto element : list) {
            if (element.error() || !layId(element.value_unsafe(), out)) return false;
        }
        return true;
    }
    case Field::Sides: {
        od::array list;
        size_t count = 0;
        if (value.get_array().get(list) || list.count_elements().get(count)) return false;
        out.count(count);
        for (auto element : list) {
            od::object side;
            if (element.get_object().get(side) || !layMembers(store::compact::kSide, side, out)) return false;
        }
        return true;
    }
    case Field::Omid: {
        bool null = false;
        if (value.is_null().get(null)) return false;
        if (null) {
            out.byte(0);
            return true;
        }
        od::object omid;
        if (value.get_object().get(omid)) return false;
        std::uint64_t labelType = 0;
        std::string_view hex;
        int members = 0;
        for (auto member : omid) {
            if (member.error()) return false;
            od::field& f = member.value_unsafe();
            od::raw_json_string key = f.key();
            bool ok = members == 0   ? key.unsafe_is_equal("labelType") && layWhole(f.value(), 0xFFFFFFFFu, labelType)
                      : members == 1 ? key.unsafe_is_equal("bytes") && !f.value().get_string().get(hex)
                                     : false;
            if (!ok) return false;
            ++members;
        }
        if (members != 2 || hex.size() % 2 != 0) return false;
        std::string raw;
        raw.reserve(hex.size() / 2);
        for (size_t i = 0; i < hex.size(); i += 2) {
            int high = anyHex(hex[i]), low = anyHex(hex[i + 1]);
            if (high < 0 || low < 0) return false;
            raw.push_back(static_cast<char>(high << 4 | low));
        }
        out.byte(1);
        out.number(static_cast<std::uint32_t>(labelType));
        out.text(raw);
        return true;
    }
    }
    return false;
}

} // namespace

int kindOf(std::string_view name)
{
    for (int kind = 0; kind < kRecordKindCount; ++kind)
        if (name == kRecordKinds[kind]) return kind;
    return -1;
}

// The object's members must be the layout's, in its order.
bool layMembers(const std::vector<Member>& layout, od::object object, Writer& out)
{
    size_t next = 0;
    for (auto member : object) {
        if (member.error() || next == layout.size()) return false;
        od::field& f = member.value_unsafe();
        if (!f.key().unsafe_is_equal(layout[next].name)) return false;
        if (!layField(layout[next].field, f.value(), out)) return false;
        ++next;
    }
    return next == layout.size();
}

// ---- the members around the lists, made as JSON

bool toJson(od::value value, Json& out, int depth)
{
    if (depth > kMostDepth) return false;
    od::json_type type;
    if (value.type().get(type)) return false;
    switch (type) {
    case od::json_type::object: {
        od::object object;
        if (value.get_object().get(object)) return false;
        out = Json::object();
        for (auto member : object) {
            if (member.error()) return false;
            od::field& f = member.value_unsafe();
            std::string_view key;
            if (f.unescaped_key().get(key)) return false;
            std::string name(key);
            if (out.contains(name) || !toJson(f.value(), out[name], depth + 1)) return false;
        }
        return true;
    }
    case od::json_type::array: {
        od::array array;
        if (value.get_array().get(array)) return false;
        out = Json::array();
        for (auto element : array) {
            if (element.error()) return false;
            out.push_back(Json());
            if (!toJson(element.value_unsafe(), out.back(), depth + 1)) return false;
        }
        return true;
    }
    case od::json_type::string: {
        std::string_view text;
        if (value.get_string().get(text)) return false;
        out = std::string(text);
        return true;
    }
    case od::json_type::number: {
        // As the JSON library reads a number: a whole one without a sign
        // unsigned, with one signed, anything else a double.
        od::number_type kind;
        if (value.get_number_type().get(kind)) return false;
        if (kind == od::number_type::floating_point_number) {
            double number = 0;
            if (value.get_double().get(number)) return false;
            out = number;
            return true;
        }
        if (value.is_negative()) {
            std::int64_t number = 0;
            if (value.get_int64().get(number)) return false;
            out = number;
            return true;
        }
        std::uint64_t number = 0;
        if (value.get_uint64().get(number)) return false;
        out = number;
        return true;
    }
    case od::json_type::boolean: {
        bool flag = false;
        if (value.get_bool().get(flag)) return false;
        out = flag;
        return true;
    }
    case od::json_type::null: {
        bool null = false;
        if (value.is_null().get(null) || !null) return false;
        out = nullptr;
        return true;
    }
    }
    return false;
}

} // namespace rsmsim::detail::exported

#endif
