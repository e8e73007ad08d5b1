// A record's stored body: every kind in the compact form comes back as the
// same JSON, member for member and in order, odd values included; a record
// the layout cannot hold exactly is kept as MessagePack and comes back as
// well; a damaged compact body is refused with what is wrong and where.
#include <gtest/gtest.h>

#include <store/record_form.h>

#include <string>
#include <vector>

namespace {

using rsmsim::store::Json;

// Written with upper-case digits, because an id must come back letter for letter; the same id in
// lower case is among the refused cases further down.
const char* const kId = "{00000007-5253-0004-8052-534D53494D01}";
const char* const kOtherId = "{FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF}";

// The five members that open each record except kind 7. Their order is part of what is tested, and
// operationalState sits at 0xFFFFFFFF, the largest value 32 bits hold.
Json common(const std::string& name, const std::string& description)
{
    return {{"id", kId},
            {"name", name},
            {"description", description},
            {"enabled", false},
            {"operationalState", 0xFFFFFFFFu}};
}

// Takes the object by value, so the caller's record stays as it was. A key already present is
// overwritten in its place and a new one goes to the end, which lets a case change one value
// without also disturbing the order.
Json with(Json object, const Json& members)
{
    for (auto it = members.begin(); it != members.end(); ++it)
        object[it.key()] = it.value();
    return object;
}

// One record of each kind, as the world's JSON form writes them, with the
// values at the edges of their layouts.
std::vector<std::pair<int, Json>> oddRecords()
{
    // Far longer than a single length byte can count, while the empty texts beside it cover the
    // other end.
    const std::string longest(4096, 'x');
    // The literal is split because a hex escape takes in every hex digit that follows: unsplit,
    // the c of "cher" would be read as part of \xBC. The last character, U+00FF, is the highest
    // the compact form has to hold.
    const std::string latin = "B\xC3\xBC"
                              "cher \xC3\xA9t\xC3\xA9 \xC3\xBF"; // ü, é, ÿ: bytes above 0x7F
    Json side = with(common("", latin), {{"state", 0}, {"labelId", ""}, {"labelType", longest}, {"labelInfo", "\t\n"}});
    // Replaces the id that common() set; the key exists already, so it stays the first member.
    side["id"] = kOtherId;
    // The number in each pair is the kind handed to the encoder and decoder. Kinds with optional
    // parts appear with them null and filled: kind 5 has no omid, one with bytes, and one whose
    // bytes are empty, which must not come back as null.
    return {
        {0, with(common("LTO", ""), {{"sides", 1}})},
        {1, with(common(latin, longest), {{"libraryType", 2}, {"mediaTypes", Json::array({kId, kOtherId})}})},
        {1, with(common("", ""), {{"libraryType", 0}, {"mediaTypes", Json::array()}})},
        {2, with(common("Drive 1", ""), {{"library", kId},
                                         {"number", 0},
                                         {"state", 3},
                                         {"deviceName", "\\\\.\\Tape0"},
                                         {"savedPartition", nullptr},
                                         {"loaded", nullptr}})},
        {3, with(common("", ""), {{"library", kId}, {"number", 0xFFFFFFFFu}, {"occupant", nullptr}})},
        {4, with(common("", ""), {{"library", nullptr},
                                  {"mediaType", kId},
                                  {"homeSlot", nullptr},
                                  {"pool", kOtherId},
                                  {"poolSeq", UINT64_MAX},
                                  {"barCode", latin},
                                  {"barCodeState", 1},
                                  {"sequenceNumber", ""},
                                  {"sides", Json::array({side, side})}})},
        {5, with(common("", ""), {{"sides", Json::array({kOtherId})}, {"omid", nullptr}})},
        {5, with(common("", ""),
                 {{"sides", Json::array({kId})}, {"omid", {{"labelType", 1}, {"bytes", "00ff10abcdef"}}}})},
        {5, with(common("", ""), {{"sides", Json::array({kId})}, {"omid", {{"labelType", 0}, {"bytes", ""}}}})},
        {6, with(common("App", ""), {{"poolType", 2},
                                     {"mediaType", nullptr},
                                     {"parent", kId},
                                     {"allocationPolicy", 0},
                                     {"deallocationPolicy", 0},
                                     {"maxAllocates", 0xFFFFFFFFu},
                                     {"system", true}})},
        {7, Json{{"id", kId},
                 {"type", 1},
                 {"text", longest},
                 {"arg1", nullptr},
                 {"arg2", kOtherId},
                 {"wide", true},
                 {"state", 6},
                 {"submitted", 0},
                 {"application", ""}}},
    };
}

// Encodes and decodes each record directly, without storedBody, so a record that slipped into the
// MessagePack fallback would fail here instead of passing unnoticed.
TEST(RecordForm, EveryKindComesBackFromTheCompactFormExactly)
{
    for (const auto& [kind, record] : oddRecords()) {
        SCOPED_TRACE(record.dump());
        std::vector<std::uint8_t> body;
        ASSERT_TRUE(rsmsim::store::encodeCompact(kind, record, body));
        EXPECT_TRUE(rsmsim::store::isCompact(body.data(), body.size()));
        Json back;
        std::string fault;
        ASSERT_TRUE(rsmsim::store::decodeBody(kind, body.data(), body.size(), back, fault)) << fault;
        EXPECT_EQ(back.dump(), record.dump()); // the same members in the same order
    }
}

// What the layout cannot hold exactly is stored as the record's JSON.
TEST(RecordForm, ARecordTheLayoutCannotHoldIsKeptAsItsJson)
{
    // The compact form takes this record unchanged, as the first entry of oddRecords() shows, so
    // each refusal below comes from the one thing altered.
    Json type = with(common("LTO", ""), {{"sides", 1}});
    auto changed = [&](const Json& members) { return with(type, members); };
    // Puts sides first and then the rest in their old order: same members, same values, only the
    // sequence differs.
    Json reordered = Json::object();
    reordered["sides"] = 1;
    for (auto it = type.begin(); it != type.end(); ++it)
        if (it.key() != "sides") reordered[it.key()] = it.value();
    Json missing = type;
    missing.erase("description");
    // The ids here are text the 16 packed bytes could not give back exactly: they have no room for
    // letter case, for instance. 0x100000000 is one more than the 0xFFFFFFFF that oddRecords()
    // stores successfully.
    const Json cases[] = {
        changed({{"name", "\xE6\x97\xA5\xE6\x9C\xAC"}}),             // a character above U+00FF
        changed({{"id", "{00000007-5253-0004-8052-534d53494d01}"}}), // lower-case digits
        changed({{"id", "{00000000-0000-0000-0000-000000000000}"}}), // the null id as text
        changed({{"sides", -1}}),                                    // no DWORD
        changed({{"sides", 0x100000000ull}}),                        // nor this
        changed({{"enabled", 1}}),                                   // a number for a flag
        changed({{"extra", 1}}),                                     // a member more
        missing,                                                     // a member less
        reordered,                                                   // another order
    };
    for (const Json& record : cases) {
        SCOPED_TRACE(record.dump());
        std::vector<std::uint8_t> body;
        EXPECT_FALSE(rsmsim::store::encodeCompact(0, record, body));
        // Replaces whatever the refused call left in body, so the checks after it see only what
        // storedBody chose. The same decodeBody then has to read this form too.
        body = rsmsim::store::storedBody(0, record);
        EXPECT_FALSE(rsmsim::store::isCompact(body.data(), body.size()));
        Json back;
        std::string fault;
        ASSERT_TRUE(rsmsim::store::decodeBody(0, body.data(), body.size(), back, fault)) << fault;
        EXPECT_EQ(back.dump(), record.dump());
    }
}

TEST(RecordForm, ADamagedCompactBodyIsRefusedWithWhatAndWhere)
{
    std::vector<std::uint8_t> good;
    ASSERT_TRUE(rsmsim::store::encodeCompact(
        3, with(common("", ""), {{"library", kId}, {"number", 1}, {"occupant", nullptr}}), good));
    // Comes to 20: the id fills bytes 2 to 17, and the empty name and description take one byte
    // each, 18 and 19. This holds only while both texts in the good record are empty.
    const size_t flagAt = 2 + 16 + 1 + 1; // mark, kind, id, two empty texts
    // Here kind is the kind of the row being read, which may differ from the one written in the
    // body, and fault is a piece of the expected message.
    struct Case {
        const char* name;
        std::vector<std::uint8_t> body;
        int kind;
        const char* fault;
    };
    // Copies the first n bytes; n must not exceed good.size().
    auto cut = [&](size_t n) { return std::vector<std::uint8_t>(good.begin(), good.begin() + n); };
    auto longer = good;
    longer.push_back(0);
    auto badFlag = good;
    badFlag[flagAt] = 2;
    // Keeps the 18 bytes up to the end of the id, so the four bytes added next stand where the
    // name's length is read. No text follows them, yet the refusal must name the length, not a cut
    // record. Byte 22 is 18 + 4, just past that length.
    auto hugeText = cut(2 + 16);
    for (std::uint8_t byte : {0xFF, 0xFF, 0xFF, 0x7F})
        hugeText.push_back(byte);
    // Each body departs from the good one in a single way, except "another kind", where the body
    // is intact and only the row's kind is wrong. With the mark alone, reading stops at byte 1,
    // where the kind would be.
    const Case cases[] = {
        {"cut short", cut(good.size() - 1), 3, "the record is cut short at byte"},
        {"the mark alone", cut(1), 3, "the record is cut short at byte 1"},
        {"bytes left over", longer, 3, "bytes are left over after the record at byte"},
        {"a flag of 2", badFlag, 3, "a flag is neither 0 nor 1 at byte"},
        {"another kind", good, 4, "a record of kind 3 in a row of kind 4"},
        {"a length beyond any record", hugeText, 3, "is beyond any record's at byte 22"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Json record;
        std::string fault;
        EXPECT_FALSE(rsmsim::store::decodeBody(c.kind, c.body.data(), c.body.size(), record, fault));
        // Looks for the piece anywhere in the message, so entries that end in "at byte" leave the
        // position itself unchecked.
        EXPECT_NE(fault.find(c.fault), std::string::npos) << fault;
    }
}

} // namespace
