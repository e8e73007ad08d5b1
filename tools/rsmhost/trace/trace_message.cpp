// Reading a trace line's message: the texts the library writes, tried in
// the order that decides between them, and the fields each carries.
#include "trace_message.h"

#include "trace_calls.h"

#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>

namespace rsmhost::trace {

namespace {

// The first byte decides for most lines, before any comparison is called.
bool startsWith(std::string_view text, std::string_view head)
{
    // The length test guards text[0], and an empty head skips the indexing altogether, so an empty
    // text can be passed.
    return text.size() >= head.size() && (head.empty() || text[0] == head[0]) &&
           text.compare(0, head.size(), head) == 0;
}
bool endsWith(std::string_view text, std::string_view tail)
{
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// A signed decimal at the start of text.
std::optional<long long> leadingNumber(std::string_view text)
{
    size_t at = 0;
    bool negative = false;
    // A sign with no digit after it yields nothing, since first is set behind the sign. What
    // follows the digits is ignored: "2 times" reads as 2.
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) negative = text[at++] == '-';
    long long value = 0;
    size_t first = at;
    while (at < text.size() && at - first < 19 && text[at] >= '0' && text[at] <= '9')
        value = value * 10 + (text[at++] - '0');
    if (at == first) return std::nullopt;
    return negative ? -value : value;
}

// Keeps the low 32 bits, so a code printed as unsigned returns to its signed form: 4294967295
// becomes -1.
int asRc(long long value) { return static_cast<int>(value); }

// A session number at the start of text.
std::optional<unsigned> sessionNumber(std::string_view text)
{
    auto n = leadingNumber(text);
    // Checked in the wide type before the cast, so a negative or larger number gives no session
    // instead of a wrapped one.
    if (!n || *n < 0 || *n > 0xFFFFFFFFll) return std::nullopt;
    return static_cast<unsigned>(*n);
}

// The number after "for session " in an "Entering ..." or similar line.
std::optional<unsigned> sessionIn(std::string_view message)
{
    static constexpr std::string_view kFor = "for session ";
    size_t at = message.find(kFor);
    if (at == std::string_view::npos) return std::nullopt;
    return sessionNumber(message.substr(at + kFor.size()));
}

// The volume name after ", volume " (the end of the line).
std::optional<std::string_view> volumeIn(std::string_view message)
{
    static constexpr std::string_view kVolume = ", volume ";
    size_t at = message.find(kVolume);
    if (at == std::string_view::npos) return std::nullopt;
    return message.substr(at + kVolume.size());
}

// The routine or entry point that an "Entering NAME ..." line names.
std::string_view enteredName(std::string_view message)
{
    // The message must start with "Entering ", which the caller has tested. When no delimiter
    // follows, end is npos and the name runs to the end of the line.
    std::string_view rest = message.substr(std::strlen("Entering "));
    size_t end = rest.find_first_of(" ,.:");
    return rest.substr(0, end);
}

// "%s GUID: {........-....-....-....-............}": the label, or nothing.
std::optional<std::string_view> guidLabel(std::string_view message)
{
    static constexpr std::string_view kMark = " GUID: {";
    constexpr size_t kId = 38; // "{8-4-4-4-12}"
    if (message.size() < kMark.size() - 1 + kId || message.back() != '}') return std::nullopt;
    // The opening brace is counted both in kMark and in kId, hence the minus 1. "mediaId GUID:
    // {...}" with a full id has 52 characters, so mark is 52 - 38 - 7 = 7, the length of the
    // label. The characters inside the braces are not examined.
    size_t mark = message.size() - kId - (kMark.size() - 1);
    if (message.substr(mark, kMark.size()) != kMark) return std::nullopt;
    return message.substr(0, mark);
}

// A label not listed here becomes Other, yet the line keeps its kind Guid.
Message::Label labelOf(std::string_view label)
{
    if (label == "mediaPool") return Message::Label::MediaPool;
    if (label == "medType") return Message::Label::MediaType;
    if (label == "&extP->LMID") return Message::Label::ScratchGiveBack;
    if (label == "mediaId") return Message::Label::MediaId;
    return Message::Label::Other;
}

// "Fn=NAME[, FIELD=N], rc=N": false when the line does not end in a result.
bool readResult(std::string_view m, Message& message)
{
    std::string_view rest = m.substr(3);
    // Searched from the end, because the result closes the line and an earlier field might hold
    // the same letters.
    size_t rcAt = rest.rfind("rc=");
    if (rcAt == std::string_view::npos) return false;
    std::optional<long long> rc = leadingNumber(rest.substr(rcAt + 3));
    // Both refusals come before message is written to, so readMessage can go on and try the later
    // texts with an untouched message.
    if (!rc) return false;
    std::string_view op = rest.substr(0, rest.find(','));
    message.kind = Message::Kind::Result;
    message.name = intern(op);
    // The prefix alone tells a routine from an RSM call, and with it whether rc is one of the
    // library's own codes.
    message.routine = startsWith(op, "rsm");
    message.rc = asRc(*rc);
    // "Fn=EnumerateNtmsObject, listsize=4, rc=0": the count between.
    size_t comma = rest.find(", ");
    // With no field between, the first comma leads straight to "rc=" and comma + 2 equals rcAt. In
    // the example comma is 19 and rcAt 33, so the field is "listsize=4, " and its number 4.
    if (comma != std::string_view::npos && comma + 2 < rcAt) {
        std::string_view field = rest.substr(comma + 2, rcAt - comma - 2);
        size_t equals = field.find('=');
        if (equals != std::string_view::npos) message.number = leadingNumber(field.substr(equals + 1));
    }
    return true;
}

constexpr long long kInvalidSession = 0xFFFFFFFFll; // the number of INVALID_HANDLE_VALUE

} // namespace

// The returned view points into a string owned by the static set. Nothing is erased from that set
// and its nodes do not move, so views handed out earlier survive later insertions.
std::string_view intern(std::string_view text)
{
    // Each thread remembers the names it has seen, so that the shared set
    // and its lock are met once per name, not once per line.
    thread_local std::unordered_map<std::string_view, std::string_view> seen;
    if (auto known = seen.find(text); known != seen.end()) return known->second;
    static std::mutex lock;
    // The transparent comparison lets find take a view, so a string is built only for a new name.
    static std::set<std::string, std::less<>> names;
    std::lock_guard<std::mutex> hold(lock);
    auto found = names.find(text);
    if (found == names.end()) found = names.emplace(text).first;
    // Key and value both view the shared string. A key made from text would dangle once the
    // caller's line buffer is reused.
    seen.emplace(*found, *found);
    return *found;
}

// The first text that fits decides, and a message that fits none keeps the kind Other. The name is
// interned, but volume is a view into m and lives only as long as the line's buffer.
Message readMessage(std::string_view m)
{
    using Kind = Message::Kind;
    Message message;
    auto after = [&](std::string_view head) { return m.substr(head.size()); };
    if (startsWith(m, "Entering ")) {
        std::string_view name = enteredName(m);
        message.kind = Kind::Entering;
        message.name = intern(name);
        message.entryPoint = isEntryPoint(name);
        // Session and volume are looked up separately, so either may be absent without affecting
        // the other.
        message.session = sessionIn(m);
        message.volume = volumeIn(m);
    } else if (startsWith(m, "Fn=") && readResult(m, message)) {
    } else if (auto label = guidLabel(m)) {
        message.kind = Kind::Guid;
        message.label = labelOf(*label);
    } else if (static constexpr std::string_view kOpened = "OpenNtmsSession: session "; startsWith(m, kOpened)) {
        message.kind = Kind::SessionOpened;
        message.name = intern("OpenNtmsSession");
        // A negative number or that of INVALID_HANDLE_VALUE leaves session empty, while the kind
        // still says SessionOpened.
        if (auto n = leadingNumber(after(kOpened)))
            if (*n >= 0 && *n != kInvalidSession) message.session = static_cast<unsigned>(*n);
    } else if (static constexpr std::string_view kRefused = "OpenNtmsSession: rc "; startsWith(m, kRefused)) {
        message.kind = Kind::SessionRefused;
        // An unreadable code becomes -1, so that a refusal does not carry 0, the value of success.
        message.rc = asRc(leadingNumber(after(kRefused)).value_or(-1));
    } else if (startsWith(m, "Call OpenNtmsSession, retry: ")) {
        message.kind = Kind::SessionRetry;
    } else if (static constexpr std::string_view kRelease = "Call DeallocateNtmsMedia retry ";
               startsWith(m, kRelease)) {
        // "Call DeallocateNtmsMedia retry %d times, rc = %d %u"
        std::string_view rest = after(kRelease);
        message.kind = Kind::ReleaseAttempt;
        message.name = intern("DeallocateNtmsMedia");
        // The attempt stands at the start of rest and the code behind "rc = ": "2 times, rc = 170
        // 5" gives number 2 and rc 170, and the last number is not read. Without "rc = " the code
        // stays 0.
        message.number = leadingNumber(rest);
        size_t rcAt = rest.find("rc = ");
        if (rcAt != std::string_view::npos) message.rc = asRc(leadingNumber(rest.substr(rcAt + 5)).value_or(-1));
    } else if (static constexpr std::string_view kGiveBack = "Call rsmDeleteById rc2="; startsWith(m, kGiveBack)) {
        message.kind = Kind::GiveBackResult;
        message.name = intern("rsmDeleteById");
        message.rc = asRc(leadingNumber(after(kGiveBack)).value_or(-1));
    } else if (static constexpr std::string_view kClosing = "Closing session ";
               startsWith(m, kClosing) && endsWith(m, " with RSM.")) {
        message.kind = Kind::Closing;
        // The number ends at the space before "with RSM.", so the tail needs no cutting off.
        message.session = sessionNumber(after(kClosing));
    } else if (startsWith(m, "Dismounting the mounted volume for session ")) {
        message.kind = Kind::Dismounting;
        message.session = sessionIn(m);
    } else if (startsWith(m, "Deleting the media pool ")) {
        message.kind = Kind::DestroyingPool;
        // The session is taken from wherever "for session " stands in the line, and stays empty
        // when the phrase is absent.
        message.session = sessionIn(m);
    } else if (m == "rsmSysInitialize: Initializing the DLL internals.") {
        message.kind = Kind::SysInitialize;
    } else if (m == "Trace Enabled") {
        message.kind = Kind::TraceEnabled;
    } else if (m == "Trace Disabled") {
        message.kind = Kind::TraceDisabled;
    } else if (m == "Trace Begin") {
        message.kind = Kind::TraceBegin;
    } else if (m == "Trace End") {
        message.kind = Kind::TraceEnd;
    } else if (startsWith(m, "Set trace output to file ") || startsWith(m, "===================== Trace ")) {
        message.kind = Kind::TraceOutput;
    }
    return message;
}

} // namespace rsmhost::trace
