// The records' layouts in the compact form, member by member in the order
// the JSON form writes them, and the two ways between a record's JSON and
// its stored body.
#include "record_form.h"

#include "record_bytes.h"
#include "record_layout.h"

#include <rsmsim/byte_text.h>

#include <optional>
#include <cstring>

namespace rsmsim::store {

namespace {

using compact::Field;
using compact::IdBytes;
using compact::kLayouts;
using compact::kSide;
using compact::Member;
using compact::Reader;
using compact::Writer;

constexpr char kHex[] = "0123456789ABCDEF";
constexpr char kLowerHex[] = "0123456789abcdef";
// Where the id's hex digits stand in "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
constexpr int kIdDigits[32] = {1,  2,  3,  4,  5,  6,  7,  8,  10, 11, 12, 13, 15, 16, 17, 18,
                               20, 21, 22, 23, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36};
// A dot stands for a hex digit; every other character must appear in an id's text exactly as here.
constexpr char kIdShape[] = "{........-....-....-....-............}";

// Fills the digits into a copy of the shape, high half of each byte first: a first byte of 0xA3
// puts 'A' at index 1 and '3' at index 2.
std::string idText(const IdBytes& id)
{
    std::string text = kIdShape;
    for (int i = 0; i < 16; ++i) {
        text[kIdDigits[2 * i]] = kHex[id[i] >> 4];
        text[kIdDigits[2 * i + 1]] = kHex[id[i] & 0xF];
    }
    return text;
}

// The digit's value, or -1 when it is not in the given table. The match is by case: 'a' looked up
// in kHex gives -1, which keeps ids to their one canonical spelling.
int hexDigit(char c, const char* digits)
{
    for (int i = 0; i < 16; ++i)
        if (digits[i] == c) return i;
    return -1;
}

// The id of its canonical text (upper-case digits), not the null id.
std::optional<IdBytes> idOfText(const std::string& text)
{
    // sizeof counts the closing NUL, so the text must have 39 - 1 = 38 characters. Checking this
    // first keeps every index in kIdDigits within the text.
    if (text.size() != sizeof kIdShape - 1) return std::nullopt;
    for (size_t i = 0; i < text.size(); ++i)
        if (kIdShape[i] != '.' && text[i] != kIdShape[i]) return std::nullopt;
    IdBytes id{};
    for (int i = 0; i < 16; ++i) {
        int high = hexDigit(text[kIdDigits[2 * i]], kHex);
        int low = hexDigit(text[kIdDigits[2 * i + 1]], kHex);
        if (high < 0 || low < 0) return std::nullopt;
        id[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    // The all-zero text would come back from decodeId as JSON null, a different value, so such a
    // record is not written in the compact form.
    if (compact::isNullId(id)) return std::nullopt; // written as null
    return id;
}

bool encodeId(const Json& value, Writer& out)
{
    if (value.is_null()) {
        out.id(IdBytes{});
        return true;
    }
    if (!value.is_string()) return false;
    std::optional<IdBytes> id = idOfText(value.get_ref<const std::string&>());
    if (!id) return false;
    out.id(*id);
    return true;
}

bool encodeText(const Json& value, Writer& out)
{
    if (!value.is_string()) return false;
    std::optional<std::string> bytes = rsmsim::bytetext::fromUtf8(value.get_ref<const std::string&>());
    if (!bytes) return false;
    out.text(*bytes);
    return true;
}

bool encodeMembers(const std::vector<Member>& layout, const Json& object, Writer& out);

// Takes a non-negative integer whichever integer type the JSON holds it in. -1 and 5.0 are both
// refused, and what passes converts to uint64 without loss.
bool isWhole(const Json& value)
{
    return value.is_number_unsigned() || (value.is_number_integer() && value.get<std::int64_t>() >= 0);
}

// Writes one value, or answers false when reading it back would not give the same JSON. Bytes
// written before a false stay in out; encodeCompact clears them.
bool encodeField(Field field, const Json& value, Writer& out)
{
    switch (field) {
    case Field::Id:
        return encodeId(value, out);
    case Field::Text:
        return encodeText(value, out);
    // A whole number of either sign's type (MessagePack too keeps no
    // difference between them).
    case Field::Number:
        // 4294967295 still fits the four bytes; 4294967296 is refused rather than cut to 0.
        if (!isWhole(value) || value.get<std::uint64_t>() > 0xFFFFFFFFu) return false;
        out.number(static_cast<std::uint32_t>(value.get<std::uint64_t>()));
        return true;
    case Field::Counter:
        if (!isWhole(value)) return false;
        out.counter(value.get<std::uint64_t>());
        return true;
    case Field::Flag:
        if (!value.is_boolean()) return false;
        out.flag(value.get<bool>());
        return true;
    case Field::Ids:
        if (!value.is_array()) return false;
        out.count(value.size());
        for (const auto& id : value)
            if (id.is_null() || !encodeId(id, out)) return false; // a list holds no null id
        return true;
    case Field::Sides:
        if (!value.is_array()) return false;
        out.count(value.size());
        for (const auto& side : value)
            if (!encodeMembers(kSide, side, out)) return false;
        return true;
    case Field::Omid: {
        if (value.is_null()) {
            out.byte(0);
            return true;
        }
        // The size is checked before the iterators are used: with exactly two members, both begin
        // and the one after it can be read.
        if (!value.is_object() || value.size() != 2) return false;
        auto type = value.begin();
        auto bytes = std::next(type);
        if (type.key() != "labelType" || bytes.key() != "bytes" || !isWhole(*type) ||
            type->get<std::uint64_t>() > 0xFFFFFFFFu || !bytes->is_string())
            return false;
        const std::string& hex = bytes->get_ref<const std::string&>();
        if (hex.size() % 2 != 0) return false;
        std::string raw;
        for (size_t i = 0; i < hex.size(); i += 2) {
            // Only lower-case digits pass, since decodeField writes lower case: "9f" comes back as
            // it was, "9F" would not.
            int high = hexDigit(hex[i], kLowerHex), low = hexDigit(hex[i + 1], kLowerHex);
            if (high < 0 || low < 0) return false;
            raw.push_back(static_cast<char>(high << 4 | low));
        }
        // The mark goes out only after the label has passed its checks: 1 for a label that
        // follows, 0 for null.
        out.byte(1);
        out.number(static_cast<std::uint32_t>(type->get<std::uint64_t>()));
        out.text(raw);
        return true;
    }
    }
    return false;
}

// The object's members must be the layout's, in its order: anything else
// would not come back as it was.
bool encodeMembers(const std::vector<Member>& layout, const Json& object, Writer& out)
{
    // Equal sizes let the iterator step along with the layout without running past the object's
    // end, and leave no extra member unnoticed.
    if (!object.is_object() || object.size() != layout.size()) return false;
    auto it = object.begin();
    for (const Member& member : layout) {
        if (it.key() != member.name || !encodeField(member.field, *it, out)) return false;
        ++it;
    }
    return true;
}

Json decodeId(Reader& in)
{
    IdBytes id = in.id();
    return compact::isNullId(id) ? Json(nullptr) : Json(idText(id));
}

Json decodeMembers(const std::vector<Member>& layout, Reader& in);

// After a fault the reader answers zeros and empty texts, so the value returned here means nothing
// until the caller has checked in.ok().
Json decodeField(Field field, Reader& in)
{
    switch (field) {
    case Field::Id:
        return decodeId(in);
    case Field::Text:
        return rsmsim::bytetext::toUtf8(in.text());
    case Field::Number:
        return in.number();
    case Field::Counter:
        return in.counter();
    case Field::Flag:
        return in.flag();
    case Field::Ids: {
        Json list = Json::array();
        // An id takes 16 bytes, so a count that cannot fit is refused before the loop: 5 ids need
        // 80 bytes and fail with 79 left. The loop also ends at the first fault.
        for (std::uint32_t n = in.elements(16); n > 0 && in.ok(); --n) {
            Json id = decodeId(in);
            if (id.is_null() && in.ok()) in.refuse("a list holds the null id");
            list.push_back(std::move(id));
        }
        return list;
    }
    case Field::Sides: {
        Json list = Json::array();
        // Sixteen is only a lower bound: a side begins with its 16-byte id and has more fields
        // after it.
        for (std::uint32_t n = in.elements(16); n > 0 && in.ok(); --n)
            list.push_back(decodeMembers(kSide, in));
        return list;
    }
    case Field::Omid: {
        std::uint8_t present = in.byte();
        if (present == 0) return nullptr;
        if (present != 1) in.refuse("the label's mark is neither 0 nor 1");
        Json omid;
        omid["labelType"] = in.number();
        std::string raw = in.text();
        std::string hex;
        // Unsigned, so that a byte of 0x80 or more shifts to an index from 8 to 15 and not to a
        // negative one.
        for (unsigned char byte : raw) {
            hex.push_back(kLowerHex[byte >> 4]);
            hex.push_back(kLowerHex[byte & 0xF]);
        }
        omid["bytes"] = hex;
        return omid;
    }
    }
    return nullptr;
}

Json decodeMembers(const std::vector<Member>& layout, Reader& in)
{
    Json object = Json::object();
    // The ordered JSON keeps members as they are added, so the layout's order becomes the object's
    // order, which encodeMembers requires when the record is written again.
    for (const Member& member : layout)
        object[member.name] = decodeField(member.field, in);
    return object;
}

void skipMembers(const std::vector<Member>& layout, Reader& in, const char* wanted, std::optional<IdBytes>& found);

// Steps over a field's bytes; an id is kept when it is the one wanted.
void skipField(const Member& member, Reader& in, const char* wanted, std::optional<IdBytes>& found)
{
    switch (member.field) {
    case Field::Id: {
        IdBytes id = in.id();
        // The null id counts as found too, as sixteen zeros. A read cut short also leaves zeros
        // here, which is why idMember checks in.ok() as well.
        if (wanted && std::strcmp(member.name, wanted) == 0) found = id;
        return;
    }
    case Field::Text:
        in.skip(in.count());
        return;
    case Field::Number:
        in.skip(4);
        return;
    case Field::Counter:
        in.skip(8);
        return;
    case Field::Flag:
        // Read rather than skipped, so that a value above 1 is still refused.
        in.flag();
        return;
    case Field::Ids:
        for (std::uint32_t n = in.elements(16); n > 0 && in.ok(); --n)
            in.skip(16);
        return;
    case Field::Sides:
        // No name is wanted inside a side: its own "id" must not be taken for a member of the
        // record.
        for (std::uint32_t n = in.elements(16); n > 0 && in.ok(); --n)
            skipMembers(kSide, in, nullptr, found);
        return;
    case Field::Omid:
        if (in.byte() == 1) {
            in.skip(4);
            in.skip(in.count());
        }
        return;
    }
}

void skipMembers(const std::vector<Member>& layout, Reader& in, const char* wanted, std::optional<IdBytes>& found)
{
    for (const Member& member : layout) {
        skipField(member, in, wanted, found);
        if (found) return; // what follows is not read
    }
}

} // namespace

std::optional<std::string> idMember(int kind, const std::uint8_t* body, size_t size, const char* name)
{
    // The kind is an index into kLayouts, which has eight entries.
    if (kind < 0 || kind >= 8) return std::nullopt;
    if (!isCompact(body, size)) {
        // The older form has no fixed layout to step through, so the whole record is decoded to
        // reach one member.
        Json record;
        std::string fault;
        if (!decodeBody(kind, body, size, record, fault)) return std::nullopt;
        auto it = record.find(name);
        if (it == record.end() || !(it->is_null() || it->is_string())) return std::nullopt;
        return it->is_null() ? std::string() : it->get<std::string>();
    }
    Reader in(body, size);
    in.byte();
    // A body of the mark alone reads as kind 0 here, but that read sets the reader's fault, and
    // the check of in.ok() below refuses it.
    if (in.byte() != kind) return std::nullopt;
    std::optional<IdBytes> found;
    skipMembers(kLayouts[kind], in, name, found);
    if (!in.ok() || !found) return std::nullopt;
    return compact::isNullId(*found) ? std::string() : idText(*found);
}

// The body starts with the mark and the kind, so a record of kind 4 begins C1 04. On failure out
// is left empty, never half written.
bool encodeCompact(int kind, const Json& record, std::vector<std::uint8_t>& out)
{
    out.clear();
    if (kind < 0 || kind >= 8) return false;
    Writer writer(out);
    writer.byte(compact::kCompactMark);
    writer.byte(static_cast<std::uint8_t>(kind));
    if (encodeMembers(kLayouts[kind], record, writer)) return true;
    out.clear();
    return false;
}

std::vector<std::uint8_t> storedBody(int kind, const Json& record)
{
    std::vector<std::uint8_t> body;
    if (encodeCompact(kind, record, body)) return body;
    // A record that does not fit its layout is kept as MessagePack; decodeBody tells the two apart
    // by the first byte.
    return Json::to_msgpack(record);
}

bool isCompact(const std::uint8_t* body, size_t size) { return compact::isCompactBody(body, size); }

bool decodeBody(int kind, const std::uint8_t* body, size_t size, Json& record, std::string& fault)
{
    if (!isCompact(body, size)) {
        // The last two arguments make bytes left over after the value an error, and report errors
        // as a discarded value instead of an exception.
        record = Json::from_msgpack(body, body + size, true, false);
        if (record.is_discarded() || !record.is_object()) {
            fault = "the body is no record";
            return false;
        }
        return true;
    }
    Reader in(body, size);
    in.byte();
    std::uint8_t stored = in.byte();
    // A kind that differs from the row's is refused before any field is read, since its bytes
    // would be taken apart by the wrong layout.
    if (in.ok() && stored != kind)
        in.refuse("a record of kind " + std::to_string(stored) + " in a row of kind " + std::to_string(kind));
    if (in.ok()) record = decodeMembers(kLayouts[kind], in);
    // Refuses leftover bytes, but does nothing after an earlier fault, so the message names the
    // first one. On failure record may already hold members decoded before it.
    in.finish();
    if (in.ok()) return true;
    fault = "the compact record is damaged: " + in.fault();
    return false;
}

} // namespace rsmsim::store
