// The JSON text of a call, written without a JSON library: it must read
// back as the same document, member for member, in the form the library
// writes (so that `--json` prints what it printed before), whatever bytes
// the trace's texts hold.
#include "trace_json.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <rsmsim/control.h>

namespace {

using rsmhost::trace::Call;
using rsmhost::trace::Step;
using rsmhost::trace::Wait;
using Json = nlohmann::ordered_json;

// Makes the text of one call as a caller would: appendCallJson takes the file name already quoted,
// so the name goes through appendJsonString first. An empty type stands for a call without the
// "type" member.
std::string callText(const Call& call, const std::string& file, std::string_view type = {})
{
    std::string quoted, text;
    rsmhost::trace::appendJsonString(quoted, file);
    rsmhost::trace::appendCallJson(text, call, quoted, type);
    return text;
}

// A call with every optional part set, so that no member of the JSON text is left out. The
// expected values in the first test are worked out from the ones set here.
Call fullCall()
{
    Call call;
    call.entry = "rsmAllocateFromScratch";
    call.thread = 4294967295u;
    call.start = rsmhost::trace::parseTime("2026-12-31 23:59:59.998").value();
    call.end = call.start + 3; // past midnight
    call.session = 7;
    // The length 6 counts V, the quote, the backslash, the bytes 0x01 and newline, and 0xE9: two
    // bytes with escapes of their own, two control characters and one byte beyond ASCII.
    call.volume = std::string("V\"\\\x01\n\xe9", 6);
    call.result = -2;
    call.failed = true;
    call.line = 12;
    call.lines = 40;
    call.cut = true;
    call.stepsLeftOut = 5;
    Step open;
    open.op = "OpenNtmsSession";
    // Attempts count from zero in a Step but from one in the JSON text: this 1 is expected back as
    // "attempt":2.
    open.attempt = 1;
    open.session = 7;
    open.time = call.start;
    Step enumerate;
    enumerate.op = "EnumerateNtmsObject";
    enumerate.count = -1;
    enumerate.depth = 2;
    enumerate.time = call.end;
    Step routine;
    routine.kind = Step::Kind::Routine;
    routine.op = "rsmGetIDsFromVolser";
    routine.rc = 187;
    routine.time = call.end;
    call.steps = {open, enumerate, routine};
    call.waits = {{Wait::Kind::SessionOpen, 1000}, {Wait::Kind::Release, 0}};
    return call;
}

TEST(CallJson, ReadsBackAsTheSameDocumentInTheLibrarysOwnForm)
{
    for (std::string_view type : {std::string_view(), std::string_view("call")}) {
        // The file name's literal is split after \xe4 because the c that follows is a hex digit
        // and would be read as part of the escape.
        std::string text = callText(fullCall(),
                                    "dir/tr\xe4"
                                    "ce.txt",
                                    type);
        Json doc = Json::parse(text);
        // An ordered document keeps its members in the order read, so dump() gives the same text
        // only if order, spacing, escapes and number forms all match the library's.
        EXPECT_EQ(doc.dump(), text);

        // Taken in document order, so the comparison checks the members' sequence as well as their
        // names; "type" comes last when there is one.
        std::vector<std::string> members;
        for (auto& [name, value] : doc.items())
            members.push_back(name);
        std::vector<std::string> expected = {"entry",  "thread",       "start",  "end",  "durationMs", "session",
                                             "volume", "result",       "failed", "file", "line",       "lines",
                                             "steps",  "stepsLeftOut", "waits",  "cut"};
        if (!type.empty()) expected.push_back("type");
        EXPECT_EQ(members, expected);

        // The largest 32-bit unsigned value, which a signed 32-bit conversion would turn into -1.
        EXPECT_EQ(doc["thread"], 4294967295u);
        EXPECT_EQ(doc["start"], "2026-12-31 23:59:59.998");
        EXPECT_EQ(doc["end"], "2027-01-01 00:00:00.001");
        EXPECT_EQ(doc["durationMs"], 3);
        EXPECT_EQ(doc["volume"], "V\"\\\x01\n\xc3\xa9"); // the byte 0xE9 as the character U+00E9
        EXPECT_EQ(doc["file"], "dir/tr\xc3\xa4"
                               "ce.txt");
        EXPECT_EQ(doc["result"], -2);
        // Comparing the whole object also shows that depth, count and routine are absent from a
        // step that does not set them.
        EXPECT_EQ(doc["steps"][0], Json::parse(R"({"op":"OpenNtmsSession","rc":0,"time":"2026-12-31 23:59:59.998",)"
                                               R"("attempt":2,"session":7,"failed":false})"));
        EXPECT_EQ(doc["steps"][1]["depth"], 2);
        EXPECT_EQ(doc["steps"][1]["count"], -1);
        EXPECT_EQ(doc["steps"][2]["routine"], true);
        EXPECT_EQ(doc["steps"][2]["failed"], true);
        EXPECT_EQ(doc["waits"], Json::parse(R"([{"kind":"sessionOpen","ms":1000},{"kind":"release","ms":0}])"));
    }
}

// Absence has two forms: session, volume and result stay as null and steps as an empty array,
// while the four members named in the loop vanish altogether.
TEST(CallJson, LeavesOutWhatTheCallDoesNotHave)
{
    Call call;
    call.entry = "?";
    std::string text = callText(call, "t");
    Json doc = Json::parse(text);
    EXPECT_EQ(doc.dump(), text);
    EXPECT_TRUE(doc["session"].is_null());
    EXPECT_TRUE(doc["volume"].is_null());
    EXPECT_TRUE(doc["result"].is_null());
    EXPECT_EQ(doc["steps"], Json::array());
    for (const char* absent : {"stepsLeftOut", "waits", "cut", "type"})
        EXPECT_FALSE(doc.contains(absent)) << absent;
}

TEST(CallJson, EscapesEveryControlCharacterAndKeepsTheRest)
{
    std::string bytes;
    for (int b = 0; b < 256; ++b)
        bytes += static_cast<char>(b);
    std::string text;
    rsmhost::trace::appendJsonString(text, bytes);
    // The parser throws on text that is not valid UTF-8 and on raw control characters, so each
    // byte from 0x80 up must have been converted and each one below 0x20 escaped by now.
    Json back = Json::parse(text);
    EXPECT_EQ(back.dump(), text);
    EXPECT_EQ(back.get<std::string>(), rsmsim::bytesToUtf8(bytes));
}

// Parsing and writing must be exact inverses. The samples sit on edges: either side of the start
// of 1970, the end of February in a common year, a leap day, and the last millisecond of a
// four-digit year.
TEST(CallJson, TimesAreWrittenAsTheTraceWritesThem)
{
    for (const char* time : {"1970-01-01 00:00:00.000", "1969-12-31 23:59:59.999", "2026-02-28 23:59:59.999",
                             "2028-02-29 12:34:56.789", "9999-12-31 23:59:59.999", "1970-01-01 00:00:00.001"}) {
        std::string text;
        rsmhost::trace::appendTimeText(text, rsmhost::trace::parseTime(time).value());
        EXPECT_EQ(text, time);
    }
}

} // namespace
