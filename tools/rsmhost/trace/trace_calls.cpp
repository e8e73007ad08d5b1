// Grouping trace lines into calls: the texts that start an entry point, the
// routines nested inside it, the RSM calls and their results, and the
// retries with their waits.
#include "trace_calls.h"

#include <algorithm>
#include <array>

namespace rsmhost::trace {

namespace {

constexpr std::array<std::string_view, 17> kEntryPoints = {
    "rsmSysInitialize",     "rsmTraceSet",       "rsmLibInitialize",    "rsmTerminate",
    "rsmDismountAllDrives", "rsmBuildMediaPool", "rsmDestroyMediaPool", "rsmAllocateFromScratch",
    "rsmGetSpecificVolser", "rsmDelete",         "rsmDeleteById",       "rsmMountMedia",
    "rsmDismount",          "rsmEjectMedia",     "rsmQueryMedia",       "rsmGetPData",
    "rsmUpdateRsmDB",
};

} // namespace

bool isEntryPoint(std::string_view name)
{
    return std::find(kEntryPoints.begin(), kEntryPoints.end(), name) != kEntryPoints.end();
}

// Ends the thread's open call first, so the sink has it before the new one begins. The line count
// stays zero here, because the end of line() counts the starting line too.
void Grouper::start(Thread& thread, std::string_view entry, const Line& line, size_t file, std::uint64_t number)
{
    finish(thread);
    thread.call.emplace();
    Call& call = *thread.call;
    call.steps.reserve(kStepsAtFirst);
    call.entry = entry;
    call.thread = line.thread;
    call.start = call.end = line.time;
    call.file = file;
    call.line = number;
    thread.routines.clear();
    thread.sessionFromOpen = false;
}

// Does nothing without an open call. The outcome is decided while the steps are still in place,
// and the thread is cleared before the sink runs.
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
    // Counts the routines running now. Callers end a routine before adding its result, so that
    // result gets the depth outside the routine: one running inside a single other routine is
    // recorded at depth 1.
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
        // Each id came from threads_ itself, so these lookups insert nothing. Equal start times
        // are settled by line number.
        const Call& x = *threads_[a].call;
        const Call& y = *threads_[b].call;
        return x.start != y.start ? x.start < y.start : x.line < y.line;
    });
    for (std::uint32_t id : open)
        finish(threads_[id]);
    threads_.clear();
    // The slots point into threads_, so they must be emptied with it; a kept pointer would lead to
    // a destroyed thread.
    recent_.fill({});
}

Grouper::Thread& Grouper::threadOf(std::uint32_t id)
{
    // The lines of a few threads interleave: each is found again by a slot
    // of its own, mostly, before the map is asked.
    Recent& slot = recent_[id % recent_.size()];
    // Ids 5 and 69 share slot 5, since 69 % 64 is 5, so the id is compared as well. A miss asks
    // the map, which creates the thread at its first line, and takes over the slot.
    if (!slot.thread || slot.id != id) slot = {id, &threads_[id]};
    return *slot.thread;
}

void Grouper::line(const Line& line, size_t file, std::uint64_t number, bool cut)
{
    this->line(line, readMessage(line.message), file, number, cut);
}

// Decides for each line whether it starts a call, continues the open one or adds a step to it.
// Some texts mean different things depending on the line before, so the thread remembers the kind
// of its last line in prev.
void Grouper::line(const Line& line, const Message& message, size_t file, std::uint64_t number, bool cut)
{
    using Kind = Message::Kind;
    using Label = Message::Label;
    Thread& thread = threadOf(line.thread);
    Prev prev = thread.prev;
    // Cleared for every line, so a remembered state counts only for the same thread's very next
    // line; the cases below set it again where needed.
    thread.prev = Prev::Other;
    auto open = [&](std::string_view entry) { start(thread, entry, line, file, number); };
    auto ensureOpen = [&] {
        if (!thread.call) open("?");
    };
    // Even a line that fits as a continuation starts a call when none is open.
    auto continueOr = [&](bool continues, std::string_view entry) {
        if (!continues || !thread.call) open(entry);
    };
    // Searches from the innermost routine and also drops those nested inside the one that ended:
    // with A, B and C running, the end of B leaves A. An unknown name changes nothing.
    auto endRoutine = [&](std::string_view name) {
        auto running = std::find(thread.routines.rbegin(), thread.routines.rend(), name);
        if (running != thread.routines.rend()) thread.routines.resize(thread.routines.rend() - running - 1);
    };
    auto inTraceSet = [&] { return thread.call && thread.call->entry == "rsmTraceSet"; };

    switch (message.kind) {
    case Kind::Entering: {
        std::string_view name = message.name;
        // Giving back a scratch volume runs rsmDeleteById inside rsmAllocateFromScratch. Right
        // after the give-back line it is therefore a nested routine, where elsewhere it starts a
        // call.
        bool giveBack = name == "rsmDeleteById" && prev == Prev::ScratchGiveBackGuid && thread.call &&
                        thread.call->entry == "rsmAllocateFromScratch";
        if (message.entryPoint && !giveBack) {
            open(name);
            // Lets a media pool line that follows directly stay in this call instead of starting
            // rsmEjectMedia.
            if (name == "rsmDelete" || name == "rsmQueryMedia") thread.prev = Prev::EnteringDeleteOrQuery;
        } else {
            ensureOpen();
            thread.routines.push_back(name);
        }
        Call& call = *thread.call;
        // The first session and volume named in the call stay, including those named by a nested
        // routine's line.
        if (!call.session) call.session = message.session;
        if (!call.volume && message.volume) call.volume = std::string(*message.volume);
        break;
    }
    case Kind::Result: {
        // With no call open, this result is taken as the start of rsmDeleteById and not of an
        // unknown call.
        if (message.name == "rsmValidSysInfo" && !thread.call) open("rsmDeleteById");
        ensureOpen();
        Step step;
        step.op = message.name;
        step.time = line.time;
        step.kind = message.routine ? Step::Kind::Routine : Step::Kind::Rsm;
        step.rc = message.rc;
        step.count = message.number;
        if (step.kind == Step::Kind::Routine) endRoutine(step.op);
        addStep(thread, step);
        if (step.op == "CreateNtmsMediaPool" && thread.call->entry == "rsmLibInitialize")
            thread.prev = Prev::PoolOpenedInLibInitialize;
        break;
    }
    case Kind::Guid:
        // rsmEjectMedia writes no "Entering" line: its first line names the
        // pool, as a few lines inside other calls do.
        if (message.label == Label::MediaPool)
            continueOr(prev == Prev::EnteringDeleteOrQuery || prev == Prev::PoolOpenedInLibInitialize ||
                           prev == Prev::MediaTypeGuid,
                       "rsmEjectMedia");
        ensureOpen();
        if (message.label == Label::MediaType) thread.prev = Prev::MediaTypeGuid;
        if (message.label == Label::ScratchGiveBack) thread.prev = Prev::ScratchGiveBackGuid;
        // A media id directly after a busy release shows the next attempt starting. Busy at 1,000
        // ms and this line at 1,250 ms give a wait of 250 ms.
        if (message.label == Label::MediaId && prev == Prev::ReleaseBusy)
            thread.call->waits.push_back({Wait::Kind::Release, line.time - thread.pauseFrom});
        break;
    case Kind::SessionOpened: {
        ensureOpen();
        Step step;
        step.op = message.name;
        step.time = line.time;
        // Attempts count from zero, and the call's counter moves on for the next open.
        step.attempt = thread.call->sessionOpenAttempts++;
        step.session = message.session;
        // A session already known from an earlier line is kept. The flag records that this one
        // came from an open, so that a refusal can withdraw it.
        if (step.session && !thread.call->session) {
            thread.call->session = step.session;
            thread.sessionFromOpen = true;
        }
        addStep(thread, step);
        break;
    }
    case Kind::SessionRefused: {
        ensureOpen();
        Call& call = *thread.call;
        // The open was recorded as a success with rc 0; the refusal arrives on a later line, so
        // that step is corrected instead of a second one being added.
        if (!call.steps.empty() && call.steps.back().op == "OpenNtmsSession") {
            call.steps.back().rc = message.rc;
            call.steps.back().session.reset();
        }
        // Withdraws only a session that an open supplied; one named by the call's own lines stays.
        if (thread.sessionFromOpen) {
            call.session.reset();
            thread.sessionFromOpen = false;
        }
        thread.prev = Prev::SessionOpenFailed;
        thread.pauseFrom = line.time;
        break;
    }
    case Kind::SessionRetry:
        ensureOpen();
        // The wait runs from the refusal to this line, and is recorded only when nothing else from
        // the thread came between.
        if (prev == Prev::SessionOpenFailed)
            thread.call->waits.push_back({Wait::Kind::SessionOpen, line.time - thread.pauseFrom});
        break;
    case Kind::ReleaseAttempt: {
        ensureOpen();
        Step step;
        step.op = message.name;
        step.time = line.time;
        // The number in the message takes precedence; without one, the releases counted so far in
        // this call serve.
        step.attempt = static_cast<int>(message.number.value_or(thread.call->releaseAttempts));
        step.rc = message.rc;
        ++thread.call->releaseAttempts;
        addStep(thread, step);
        if (step.rc == 170) { // ERROR_BUSY: the library pauses and tries again
            thread.prev = Prev::ReleaseBusy;
            thread.pauseFrom = line.time;
        }
        break;
    }
    case Kind::GiveBackResult: {
        ensureOpen();
        Step step;
        step.op = message.name;
        step.kind = Step::Kind::Routine;
        step.time = line.time;
        step.rc = message.rc;
        endRoutine(step.op);
        addStep(thread, step);
        break;
    }
    case Kind::Closing:
        // This text and the next few start a new call whatever is open, even one of the same entry
        // point.
        open("rsmTerminate");
        thread.call->session = message.session;
        break;
    case Kind::Dismounting:
        open("rsmDismount");
        thread.call->session = message.session;
        break;
    case Kind::DestroyingPool:
        open("rsmDestroyMediaPool");
        thread.call->session = message.session;
        break;
    case Kind::SysInitialize:
        open("rsmSysInitialize");
        break;
    case Kind::TraceEnabled:
        open("rsmTraceSet");
        thread.prev = Prev::TraceEnabled;
        break;
    case Kind::TraceDisabled:
        open("rsmTraceSet");
        thread.prev = Prev::TraceDisabled;
        break;
    case Kind::TraceBegin:
        // Belongs to the open rsmTraceSet only directly after the line that enabled tracing;
        // otherwise it starts a call of its own.
        continueOr(inTraceSet() && prev == Prev::TraceEnabled, "rsmTraceSet");
        break;
    case Kind::TraceEnd:
        continueOr(inTraceSet() && prev == Prev::TraceDisabled, "rsmTraceSet");
        break;
    case Kind::TraceOutput:
        // Needs only an open rsmTraceSet, whatever line came before.
        continueOr(inTraceSet(), "rsmTraceSet");
        break;
    case Kind::Other:
        ensureOpen();
        break;
    }

    // Every case above leaves a call open, so this access is valid; a new case must do the same.
    Call& call = *thread.call;
    // A line whose time lies before the others cannot move the end back, so the duration does not
    // become negative.
    call.end = std::max(call.end, line.time);
    ++call.lines;
    call.cut = call.cut || cut;
    thread.lastTime = line.time;
}

} // namespace rsmhost::trace
