// The fault sweep's runs made and checked: a scenario made afresh with its
// faults, what the library left behind, and the status record it wrote.
#include "support/fault_sweep.h"

#include <algorithm>
#include <iterator>
#include <cstring>
#include <sstream>

#include "support/fixture.h"

namespace sweep {

// Runs one entry point call under injected faults and judges the status record it left.
// runScenario arranges a fresh world, injects, calls and gathers the results into an Outcome,
// whose members search the call log. statusNamesFaultOrLater then matches the status against the
// fired faults and the calls logged after the first one. The describe functions word faults and
// records for messages, and PrintTo makes GoogleTest show a scenario by its name.
void PrintTo(const Scenario& scenario, std::ostream* out) { *out << scenario.name; }

size_t Outcome::walkStart() const
{
    for (size_t i = 0; i < calls.size(); ++i)
        if (calls[i].op == rsmsim::Op::GetNtmsObjectInformation && calls[i].type == NTMS_MEDIA_POOL) return i;
    return calls.size();
}

bool Outcome::closeAttempted(HANDLE session) const
{
    return std::any_of(calls.begin(), calls.end(), [&](const rsmsim::Call& call) {
        return call.op == rsmsim::Op::CloseNtmsSession && call.session == session;
    });
}

Outcome runScenario(const Scenario& scenario, const std::function<void()>& inject)
{
    rsmsim::reset();
    Stage stage = scenario.arrange();
    // Sessions that the arrangement opened are noted here, so that they do not count as left open
    // by the call.
    std::vector<HANDLE> before = rsmsim::openSessions();
    // The arrangement's own RSM calls are dropped and the faults come only after it, so run.calls
    // starts with the entry point's first call.
    rsmsim::clearCalls();
    inject();

    Outcome run;
    // Any byte the call leaves unwritten stays recognisable as the sentinel.
    run.status = sentinelStatus();
    run.code = scenario.act(stage, run.status);
    run.calls = rsmsim::calls();
    for (const rsmsim::FiredFault& fault : rsmsim::firedFaults())
        if (!scenario.arranged || !scenario.arranged(fault)) run.fired.push_back(fault);
    run.liveLocalAllocs = rsmsim::liveLocalAllocs();
    run.loadedModules = rsmsim::loadedModules();
    for (HANDLE session : rsmsim::openSessions())
        if (session != stage.handedOut && std::find(before.begin(), before.end(), session) == before.end())
            run.sessionsLeftOpen.push_back(session);
    rsmsim::failLocalAlloc(0);
    return run;
}

std::string statusName(rsmsim::Op op)
{
    // The narrow and wide requests share one name, because the status record carries it without
    // the A or W.
    switch (op) {
    case rsmsim::Op::SubmitNtmsOperatorRequestA:
    case rsmsim::Op::SubmitNtmsOperatorRequestW:
        return "SubmitNtmsOperatorRequest";
    default:
        return rsmsim::opName(op);
    }
}

namespace {

std::string funcNameOf(const RsmStatus& status)
{
    // The length is bounded by the field, so a name without a NUL is taken whole and not read past
    // its end.
    return std::string(status.funcName, strnlen(status.funcName, sizeof status.funcName));
}

} // namespace

// The top pool steps, whose status carries the code that the call returns
// in place of RSM's result (which is only traced).
bool codeInRc(const Outcome& run)
{
    static const DWORD locations[] = {500, 501, 201, 202};
    // The location alone is not enough: rc must also equal the returned code, or the normal
    // comparison with RSM's result applies.
    return std::find(std::begin(locations), std::end(locations), run.status.location) != std::end(locations) &&
           run.status.rc == static_cast<DWORD>(run.code);
}

bool statusNamesFaultOrLater(const Outcome& run)
{
    if (run.fired.empty()) return false;
    const rsmsim::FiredFault& fault = run.fired.front();
    std::string name = funcNameOf(run.status);
    bool rcShown = codeInRc(run);
    // Any of the faults: the first, or a second one on a later step.
    for (const rsmsim::FiredFault& each : run.fired) {
        if (each.localAlloc && name == "LocalAlloc") return true;
        if (!each.localAlloc && name == statusName(each.op) && (rcShown || run.status.rc == each.result)) return true;
    }
    // An RSM fault after 3 calls is itself entry 3 of the log and was checked above, so the scan
    // starts at 4. A failed LocalAlloc after 3 calls has no entry, so there it starts at 3.
    for (size_t i = fault.calls + (fault.localAlloc ? 0 : 1); i < run.calls.size(); ++i)
        if (name == statusName(run.calls[i].op) && (rcShown || run.status.rc == run.calls[i].result)) return true;
    return false;
}

std::string describe(const rsmsim::FiredFault& fault)
{
    std::ostringstream out;
    if (fault.localAlloc)
        out << "a failed LocalAlloc after " << fault.calls << " RSM calls";
    else
        out << rsmsim::opName(fault.op) << " (call " << fault.calls + 1 << ") answering " << fault.result;
    return out.str();
}

std::string describe(const RsmStatus& status)
{
    std::ostringstream out;
    out << "(\"" << funcNameOf(status) << "\", " << status.rc << ", " << status.location << ")";
    return out.str();
}

} // namespace sweep
