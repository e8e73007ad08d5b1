// The checked JSON reader (checked_json.h), and the parser that keeps the
// path to the value it reads.
#include "form/checked_json.h"

#if RSMSIM_WORLD_JSON

#include <cstring>

namespace rsmsim::detail {

namespace checked {

namespace {

// Parses a world file's text into a JSON document, then hands out its members as checked values.
// Parsing goes through PathTrackingParser, which forwards the library's events to its DOM builder
// while a stack of frames follows the current place. The read functions work on the finished
// document: they take a member through Members, test its kind and range, and call fail, which
// throws LoadError with the member's place. Parsing reports a fault by returning false with a
// message instead.
int hexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

} // namespace

// The JSON library marks a number unsigned only if it is written whole and without a sign, so -1
// and 1.0 are both refused before the comparison with max.
std::uint64_t readCounter(Members& m, const char* key, std::uint64_t max)
{
    const Json& value = m.take(key);
    if (!value.is_number_unsigned() || value.get<std::uint64_t>() > max)
        fail(m.at(key), "must be a whole number from 0 to " + std::to_string(max));
    return value.get<std::uint64_t>();
}

// The bound of 0xFFFFFFFF is what makes the narrowing cast lossless.
DWORD readDword(Members& m, const char* key) { return static_cast<DWORD>(readCounter(m, key, 0xFFFFFFFFu)); }

bool readFlag(Members& m, const char* key)
{
    const Json& value = m.take(key);
    if (!value.is_boolean()) fail(m.at(key), "must be true or false");
    return value.get<bool>();
}

// The result is a byte string, not UTF-8: U+00E9 takes two bytes in the document and comes back as
// the single byte 0xE9.
std::string readText(Members& m, const char* key)
{
    const Json& value = m.take(key);
    if (!value.is_string()) fail(m.at(key), "must be a text");
    std::optional<std::string> bytes = utf8ToBytes(value.get_ref<const std::string&>());
    if (!bytes) fail(m.at(key), "holds a character above U+00FF, which stands for no byte");
    return *bytes;
}

// A JSON null gives the zero id where nullable; elsewhere it falls through to the parse check and
// is refused like any value that is not a string.
NTMS_GUID idFrom(const Json& value, const Place& where, bool nullable)
{
    if (value.is_null() && nullable) return NTMS_GUID{};
    std::optional<NTMS_GUID> parsed =
        value.is_string() ? parseIdText(value.get_ref<const std::string&>()) : std::nullopt;
    if (!parsed)
        fail(where, std::string("must be an id such as \"{00000001-5253-000D-8052-534D53494D01}\"") +
                        (nullable ? " or null" : ""));
    NTMS_GUID id = *parsed;
    // Zeros spelt out as text are refused even where null is allowed, so that the null id has one
    // written form.
    if (isNull(id)) fail(where, nullable ? "the null id is written as null" : "must not be the null id");
    return id;
}

NTMS_GUID readId(Members& m, const char* key, bool nullable) { return idFrom(m.take(key), m.at(key), nullable); }

// The list is returned by reference into the document, which must outlive its use. The elements'
// kinds are left for the caller to check.
const Json& readArray(Members& m, const char* key)
{
    const Json& value = m.take(key);
    if (!value.is_array()) fail(m.at(key), "must be a list");
    return value;
}

// Either case of digit is accepted, and an empty text gives no bytes. "0aFF" becomes 0x0A, 0xFF.
std::vector<std::uint8_t> readHex(Members& m, const char* key)
{
    std::string text = readText(m, key);
    if (text.size() % 2 != 0) fail(m.at(key), "must be an even number of hex digits");
    std::vector<std::uint8_t> bytes;
    for (size_t i = 0; i < text.size(); i += 2) {
        int high = hexValue(text[i]);
        int low = hexValue(text[i + 1]);
        if (high < 0 || low < 0) fail(m.at(key), "must hold hex digits only");
        bytes.push_back(static_cast<std::uint8_t>(high << 4 | low));
    }
    return bytes;
}

} // namespace checked

namespace {

using Json = WorldJson;

// Builds the document as the library's own parser does and keeps the path
// to the value being read, so that a number beyond a double's range
// (1e309), which the library reports without a place, is refused at its
// place.
class PathTrackingParser {
  public:
    explicit PathTrackingParser(Json& doc) : dom_(doc, false) {}

    bool null() { return value(dom_.null()); }
    bool boolean(bool v) { return value(dom_.boolean(v)); }
    bool number_integer(Json::number_integer_t v) { return value(dom_.number_integer(v)); }
    bool number_unsigned(Json::number_unsigned_t v) { return value(dom_.number_unsigned(v)); }
    bool number_float(Json::number_float_t v, const Json::string_t& s) { return value(dom_.number_float(v, s)); }
    bool string(Json::string_t& v) { return value(dom_.string(v)); }
    bool binary(Json::binary_t& v) { return value(dom_.binary(v)); }
    bool start_object(std::size_t n)
    {
        frames_.push_back(Frame{false, 0, {}});
        return dom_.start_object(n);
    }
    bool key(Json::string_t& k)
    {
        frames_.back().key = k;
        return dom_.key(k);
    }
    bool end_object()
    {
        // The frame goes before value() runs, so that the index moved on is that of the array
        // around this object, not one inside it.
        frames_.pop_back();
        return value(dom_.end_object());
    }
    bool start_array(std::size_t n)
    {
        frames_.push_back(Frame{true, 0, {}});
        return dom_.start_array(n);
    }
    bool end_array()
    {
        frames_.pop_back();
        return value(dom_.end_array());
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e)
    {
        // e.what() begins with the library's own tag in brackets.
        const char* what = e.what();
        // Cuts the tag off, leaving the text after the first "] "; a message without one is kept
        // whole.
        const char* tagEnd = std::strstr(what, "] ");
        if (tagEnd) what = tagEnd + 2;
        error_.clear();
        // 406 is the library's id for a number out of range. Its parser reports this instead of
        // calling number_float, so the frames still point at the offending number.
        if (e.id == 406) error_.append(place()).append(": ");
        error_.append(what);
        if (e.id == 406) error_.append(", which is beyond the range of a number");
        return false;
    }

    const std::string& error() const { return error_; }

  private:
    // One open object or array. An array uses index, the position of the element being read; an
    // object uses key, the member last named.
    struct Frame {
        bool array;
        size_t index;
        std::string key;
    };

    // After a whole value, an array moves on to its next element.
    bool value(bool ok)
    {
        // In [1, 2, 1e309] the index has moved on twice when the third number fails, so the place
        // reads [2]. Inside an object nothing moves: the next key replaces the old one.
        if (!frames_.empty() && frames_.back().array) ++frames_.back().index;
        return ok;
    }

    // Joins the frames from the outermost inwards, with a dot before a member but none before an
    // index, as in cartridges[3].sides[0].
    std::string place() const
    {
        std::string path;
        for (const auto& frame : frames_) {
            if (frame.array) {
                path += '[';
                path += std::to_string(frame.index);
                path += ']';
                continue;
            }
            if (!path.empty()) path += '.';
            path += frame.key;
        }
        return path.empty() ? "document" : path;
    }

    nlohmann::detail::json_sax_dom_parser<Json> dom_;
    std::vector<Frame> frames_;
    std::string error_;
};

} // namespace

bool parseWorldText(const std::string& text, WorldJson& doc, std::string& error)
{
    PathTrackingParser parser(doc);
    // The last argument makes the parse strict: anything but white space after the document is an
    // error.
    if (Json::sax_parse(text, &parser, Json::input_format_t::json, true)) return true;
    error = parser.error().empty() ? "not JSON" : parser.error();
    // The builder writes into doc as it goes, so a failed parse would otherwise leave a half-built
    // document with the caller.
    doc = Json();
    return false;
}

} // namespace rsmsim::detail

#endif
