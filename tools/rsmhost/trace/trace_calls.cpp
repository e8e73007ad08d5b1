// Grouping trace lines into calls: the texts that start an entry point, the
// routines nested inside it, the RSM calls and their results, and the
// retries with their waits.
#include "trace_calls.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <set>

namespace rsmhost::trace {

namespace {

constexpr std::array<std::string_view, 17> kEntryPoints = {
    "rsmSysInitialize",     "rsmTraceSet",       "rsmLibInitialize",    "rsmTerminate",
    "rsmDismountAllDrives", "rsmBuildMediaPool", "rsmDestroyMediaPool", "rsmAllocateFromScratch",
    "rsmGetSpecificVolser", "rsmDelete",         "rsmDeleteById",       "rsmMountMedia",
    "rsmDismount",          "rsmEjectMedia",     "rsmQueryMedia",       "rsmGetPData",
    "rsmUpdateRsmDB",
};

// The first byte decides for most lines, before any comparison is called.
bool startsWith(std::string_view text, std::string_view head)
{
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
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) negative = text[at++] == '-';
    long long value = 0;
    size_t first = at;
    while (at < text.size() && at - first < 19 && text[at] >= '0' && text[at] <= '9')
        value = value * 10 + (text[at++] - '0');
    if (at == first) return std::nullopt;
    return negative ? -value : value;
}

int asRc(long long value) { return static_cast<int>(value); }

// The number after "for session " in an "Entering ..." or similar line.
std::optional<unsigned> sessionIn(std::string_view message)
{
    static constexpr std::string_view kFor = "for session ";
    size_t at = message.find(kFor);
    if (at == std::string_view::npos) return std::nullopt;
    auto n = leadingNumber(message.substr(at + kFor.size()));
    if (!n || *n < 0 || *n > 0xFFFFFFFFll) return std::nullopt;
    return static_cast<unsigned>(*n);
}

// The volume name after ", volume " (the end of the line).
std::optional<std::string> volumeIn(std::string_view message)
{
    static constexpr std::string_view kVolume = ", volume ";
    size_t at = message.find(kVolume);
    if (at == std::string_view::npos) return std::nullopt;
    return std::string(message.substr(at + kVolume.size()));
}

// The routine or entry point that an "Entering NAME ..." line names.
std::string_view enteredName(std::string_view message)
{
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
    size_t mark = message.size() - kId - (kMark.size() - 1);
    if (message.substr(mark, kMark.size()) != kMark) return std::nullopt;
    return message.substr(0, mark);
}

// The names of operations and routines, kept once for the whole process so
// that a call's steps stay valid after the Grouper that made them.
std::string_view intern(std::string_view text)
{
    // Each thread remembers the names it has seen, so that the shared set
    // and its lock are met once per name, not once per line.
    thread_local std::unordered_map<std::string_view, std::string_view> seen;
    if (auto known = seen.find(text); known != seen.end()) return known->second;
    static std::mutex lock;
    static std::set<std::string, std::less<>> names;
    std::lock_guard<std::mutex> hold(lock);
    auto found = names.find(text);
    if (found == names.end()) found = names.emplace(text).first;
    seen.emplace(*found, *found);
    return *found;
}

constexpr unsigned kInvalidSession = 0xFFFFFFFFu; // the number of INVALID_HANDLE_VALUE

} // namespace

bool isEntryPoint(std::string_view name)
{
    return std::find(kEntryPoints.begin(), kEntryPoints.end(), name) != kEntryPoints.end();
}

void Grouper::start(Thread& thread, std::string_view entry, const Line& line, size_t file, std::uint64_t number)
{
    finish(thread);
    thread.call.emplace();
    Call& call = *thread.call;
    call.entry = entry;
    call.thread = line.thread;
    call.start = call.end = line.time;
    call.file = file;
    call.line = number;
    thread.routines.clear();
    thread.sessionFromOpen = false;
}

void Grouper::finish(Thread& thread)
{
    if (!thread.call) return;
    decideOutcome(*thread.call);
    Call done = std::move(*thread.call);
    thread.call.reset();
    thread.routines.clear();
    sink_(std::move(done));
}

void Grouper::addStep(Thread& thread, Step step)
{
    Call& call = *thread.call;
    step.depth = static_cast<std::uint8_t>(std::min<size_t>(thread.routines.size(), 255));
    if (call.steps.size() < kMaxSteps)
        call.steps.push_back(step);
    else
        ++call.stepsLeftOut;
}

void Grouper::flush()
{
    std::vector<std::uint32_t> open;
    for (auto& [id, thread] : threads_)
        if (thread.call) open.push_back(id);
    // Calls still open at the end come out in the order they started.
    std::sort(open.begin(), open.end(), [this](std::uint32_t a, std::uint32_t b) {
        const Call& x = *threads_[a].call;
        const Call& y = *threads_[b].call;
        return x.start != y.start ? x.start < y.start : x.line < y.line;
    });
    for (std::uint32_t id : open)
        finish(threads_[id]);
    threads_.clear();
    lastThread_ = nullptr;
}

void Grouper::line(const Line& line, size_t file, std::uint64_t number, bool cut)
{
    // Lines of one thread come in runs: the last thread found is kept.
    if (!lastThread_ || lastThreadId_ != line.thread) {
        lastThread_ = &threads_[line.thread];
        lastThreadId_ = line.thread;
    }
    Thread& thread = *lastThread_;
    std::string_view m = line.message;
    Prev prev = thread.prev;
    thread.prev = Prev::Other;
    auto open = [&](std::string_view entry) { start(thread, entry, line, file, number); };
    auto ensureOpen = [&] {
        if (!thread.call) open("?");
    };
    auto continueOr = [&](bool continues, std::string_view entry) {
        if (!continues || !thread.call) open(entry);
    };
    const bool inTraceSet = thread.call && std::string_view(thread.call->entry) == "rsmTraceSet";

    if (startsWith(m, "Entering ")) {
        std::string_view name = enteredName(m);
        bool giveBack = name == "rsmDeleteById" && prev == Prev::ScratchGiveBackGuid && thread.call &&
                        thread.call->entry == "rsmAllocateFromScratch";
        if (isEntryPoint(name) && !giveBack) {
            open(name);
            if (name == "rsmDelete" || name == "rsmQueryMedia") thread.prev = Prev::EnteringDeleteOrQuery;
        } else {
            ensureOpen();
            thread.routines.push_back(intern(name));
        }
        Call& call = *thread.call;
        if (!call.session) call.session = sessionIn(m);
        if (!call.volume) call.volume = volumeIn(m);
    } else if (startsWith(m, "Fn=") && m.rfind("rc=") != std::string_view::npos &&
               leadingNumber(m.substr(m.rfind("rc=") + 3))) {
        std::string_view rest = m.substr(3);
        std::string_view op = rest.substr(0, rest.find(','));
        size_t rcAt = rest.rfind("rc=");
        if (op == "rsmValidSysInfo" && !thread.call) open("rsmDeleteById");
        ensureOpen();
        Step step;
        step.op = intern(op);
        step.time = line.time;
        step.kind = startsWith(op, "rsm") ? Step::Kind::Routine : Step::Kind::Rsm;
        step.rc = asRc(*leadingNumber(rest.substr(rcAt + 3)));
        // "Fn=EnumerateNtmsObject, listsize=4, rc=0": the count between.
        size_t comma = rest.find(", ");
        if (comma != std::string_view::npos && comma + 2 < rcAt) {
            std::string_view field = rest.substr(comma + 2, rcAt - comma - 2);
            size_t equals = field.find('=');
            if (equals != std::string_view::npos) step.count = leadingNumber(field.substr(equals + 1));
        }
        if (step.kind == Step::Kind::Routine) {
            auto running = std::find(thread.routines.rbegin(), thread.routines.rend(), step.op);
            if (running != thread.routines.rend()) thread.routines.resize(thread.routines.rend() - running - 1);
        }
        addStep(thread, step);
        if (op == "CreateNtmsMediaPool" && thread.call->entry == "rsmLibInitialize")
            thread.prev = Prev::PoolOpenedInLibInitialize;
    } else if (auto label = guidLabel(m)) {
        // rsmEjectMedia writes no "Entering" line: its first line names the
        // pool, as a few lines inside other calls do.
        if (*label == "mediaPool")
            continueOr(prev == Prev::EnteringDeleteOrQuery || prev == Prev::PoolOpenedInLibInitialize ||
                           prev == Prev::MediaTypeGuid,
                       "rsmEjectMedia");
        ensureOpen();
        if (*label == "medType") thread.prev = Prev::MediaTypeGuid;
        if (*label == "&extP->LMID") thread.prev = Prev::ScratchGiveBackGuid;
        if (*label == "mediaId" && prev == Prev::ReleaseBusy) {
            thread.call->waits.push_back({Wait::Kind::Release, line.time - thread.pauseFrom});
        }
    } else if (startsWith(m, "OpenNtmsSession: session ")) {
        ensureOpen();
        Step step;
        step.op = intern("OpenNtmsSession");
        step.time = line.time;
        step.attempt = thread.call->sessionOpenAttempts++;
        if (auto n = leadingNumber(m.substr(std::strlen("OpenNtmsSession: session "))))
            if (*n >= 0 && *n != kInvalidSession) step.session = static_cast<unsigned>(*n);
        if (step.session && !thread.call->session) {
            thread.call->session = step.session;
            thread.sessionFromOpen = true;
        }
        addStep(thread, step);
    } else if (startsWith(m, "OpenNtmsSession: rc ")) {
        ensureOpen();
        Call& call = *thread.call;
        int rc = asRc(leadingNumber(m.substr(std::strlen("OpenNtmsSession: rc "))).value_or(-1));
        if (!call.steps.empty() && call.steps.back().op == "OpenNtmsSession") {
            call.steps.back().rc = rc;
            call.steps.back().session.reset();
        }
        if (thread.sessionFromOpen) {
            call.session.reset();
            thread.sessionFromOpen = false;
        }
        thread.prev = Prev::SessionOpenFailed;
        thread.pauseFrom = line.time;
    } else if (startsWith(m, "Call OpenNtmsSession, retry: ")) {
        ensureOpen();
        if (prev == Prev::SessionOpenFailed)
            thread.call->waits.push_back({Wait::Kind::SessionOpen, line.time - thread.pauseFrom});
    } else if (startsWith(m, "Call DeallocateNtmsMedia retry ")) {
        // "Call DeallocateNtmsMedia retry %d times, rc = %d %u"
        ensureOpen();
        std::string_view rest = m.substr(std::strlen("Call DeallocateNtmsMedia retry "));
        Step step;
        step.op = intern("DeallocateNtmsMedia");
        step.time = line.time;
        step.attempt = static_cast<int>(leadingNumber(rest).value_or(thread.call->releaseAttempts));
        size_t rcAt = rest.find("rc = ");
        if (rcAt != std::string_view::npos) step.rc = asRc(leadingNumber(rest.substr(rcAt + 5)).value_or(-1));
        ++thread.call->releaseAttempts;
        addStep(thread, step);
        if (step.rc == 170) { // ERROR_BUSY: the library pauses and tries again
            thread.prev = Prev::ReleaseBusy;
            thread.pauseFrom = line.time;
        }
    } else if (startsWith(m, "Call rsmDeleteById rc2=")) {
        ensureOpen();
        Step step;
        step.op = intern("rsmDeleteById");
        step.kind = Step::Kind::Routine;
        step.time = line.time;
        step.rc = asRc(leadingNumber(m.substr(std::strlen("Call rsmDeleteById rc2="))).value_or(-1));
        auto running = std::find(thread.routines.rbegin(), thread.routines.rend(), step.op);
        if (running != thread.routines.rend()) thread.routines.resize(thread.routines.rend() - running - 1);
        addStep(thread, step);
    } else if (startsWith(m, "Closing session ") && endsWith(m, " with RSM.")) {
        open("rsmTerminate");
        thread.call->session = sessionIn(std::string("for session ") + std::string(m.substr(16)));
    } else if (startsWith(m, "Dismounting the mounted volume for session ")) {
        open("rsmDismount");
        thread.call->session = sessionIn(m);
    } else if (startsWith(m, "Deleting the media pool ")) {
        open("rsmDestroyMediaPool");
        thread.call->session = sessionIn(m);
    } else if (m == "rsmSysInitialize: Initializing the DLL internals.") {
        open("rsmSysInitialize");
    } else if (m == "Trace Enabled") {
        open("rsmTraceSet");
        thread.prev = Prev::TraceEnabled;
    } else if (m == "Trace Disabled") {
        open("rsmTraceSet");
        thread.prev = Prev::TraceDisabled;
    } else if (m == "Trace Begin") {
        continueOr(inTraceSet && prev == Prev::TraceEnabled, "rsmTraceSet");
    } else if (m == "Trace End") {
        continueOr(inTraceSet && prev == Prev::TraceDisabled, "rsmTraceSet");
    } else if (startsWith(m, "Set trace output to file ") || startsWith(m, "===================== Trace ")) {
        continueOr(inTraceSet, "rsmTraceSet");
    } else {
        ensureOpen();
    }

    Call& call = *thread.call;
    call.end = std::max(call.end, line.time);
    ++call.lines;
    call.cut = call.cut || cut;
    thread.lastTime = line.time;
}

} // namespace rsmhost::trace
