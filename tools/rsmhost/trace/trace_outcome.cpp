// A call's result as far as its trace shows it.  Few entry points trace the
// code they return; for the others the code follows from the last step the
// entry point itself took (not a step inside a routine it called) and the
// way the library maps RSM's answers: its own tables (result_maps.h).  Where
// the trace leaves the code open (a cut trace, a refusal the library does
// not trace) the result stays unknown and the call counts as failed only
// when its last step failed.
#include "trace_calls.h"

#include "frame/result_maps.h"

namespace rsmhost::trace {

namespace {

// What an RSM answer becomes when the entry point hands it on.
int mapped(int rc, const RsmResultMapRow* map) { return rsmMapResult(map, static_cast<DWORD>(rc)); }

int sessionOpenFailure(int rc) { return mapped(rc, rsmSessionOpenFailureMap); }

// The steps that the entry point took itself, in order.
std::vector<const Step*> ownSteps(const Call& call)
{
    std::vector<const Step*> own;
    for (const Step& step : call.steps)
        if (step.depth == 0) own.push_back(&step);
    return own;
}

int countOf(const std::vector<const Step*>& steps, std::string_view op)
{
    int n = 0;
    for (const Step* step : steps)
        n += step->op == op;
    return n;
}

std::optional<int> sweepResult(const std::vector<const Step*>& own)
{
    // The sweep closes its own session at the end whatever happened; the
    // close's answer is only traced.
    bool closed = !own.empty() && own.back()->op == "CloseNtmsSession";
    int enumerations = countOf(own, "EnumerateNtmsObject");
    const Step* lastEnumeration = nullptr;
    for (const Step* step : own) {
        if (step->op == "OpenNtmsSession" && step->failed() && step == own.back()) return sessionOpenFailure(step->rc);
        if (step->op == "EnumerateNtmsObject") lastEnumeration = step;
        if ((step->op == "GetNtmsObjectInformation" || step->op == "DismountNtmsMedia") && step->failed())
            return RSM_FAILED;
    }
    if (!closed || !lastEnumeration) return std::nullopt;
    int rc = lastEnumeration->rc;
    bool enlarges = rc == ERROR_INSUFFICIENT_BUFFER || rc == ERROR_OBJECT_NOT_FOUND;
    if (enumerations == 1 && enlarges) return RSM_NO_MEMORY; // the larger list could not be allocated
    if (rc != 0) return RSM_FAILED;
    if (enumerations == 1 && lastEnumeration->count.value_or(1) == 0) return RSM_OBJECT_MISSING;
    return 0;
}

std::optional<int> resultOf(const Call& call)
{
    const std::string& entry = call.entry;
    if (entry == "rsmTraceSet") return 0;
    std::vector<const Step*> own = ownSteps(call);
    if (own.empty()) return std::nullopt;
    if (entry == "rsmDismountAllDrives") return sweepResult(own);

    const Step& last = *own.back();
    const std::string_view op = last.op;
    const int rc = last.rc;

    // A routine whose code the entry point hands back as its own.
    if (last.kind == Step::Kind::Routine) {
        if (op == "rsmValidSysInfo") return RSM_FAILED;
        if (op == "rsmResolveDevice" || op == "rsmAllocateFromVRXImport" || op == "rsmAllocateFromImport") return rc;
        if (op == "rsmGetIDsFromVolser") {
            if (entry == "rsmGetSpecificVolser")
                return rc == RSM_VOLUME_NOT_FOUND ? std::nullopt : std::optional<int>(rc);
            if (rc != 0) return rc;
            return std::nullopt;
        }
        if ((op == "rsmCreateInstanceTopPool" || op == "rsmCreateMediaImportPool") && rc != 0) return rc;
        if (op == "rsmSubmitOperatorRequestA") return rc == 0 ? 0 : RSM_FAILED;
        if (op == "rsmDeleteById" && entry == "rsmAllocateFromScratch") {
            // The volume was given back after its ids could not be read: a
            // failed read is 4, a list that could not be allocated 20.
            for (auto step = own.rbegin() + 1; step != own.rend(); ++step)
                if ((*step)->failed() || (*step)->count == 0) return RSM_ACCESS_FAILED;
            return RSM_OUT_OF_MEMORY;
        }
        return std::nullopt;
    }

    if (entry == "rsmTerminate" && op == "CloseNtmsSession") return rc;
    if (op == "OpenNtmsSession") return last.failed() ? std::optional<int>(sessionOpenFailure(rc)) : std::nullopt;
    if (entry == "rsmLibInitialize" && op == "CreateNtmsMediaPool") return mapped(rc, rsmLibraryPoolOpenMap);
    if (entry == "rsmDestroyMediaPool") {
        if (op == "CreateNtmsMediaPool" && rc != 0) return mapped(rc, rsmDestroyPoolOpenMap);
        if (op == "DeleteNtmsMediaPool") return rc == 0 ? 0 : RSM_FAILED;
        return std::nullopt;
    }
    if ((entry == "rsmDelete" && op == "DeallocateNtmsMedia") || (entry == "rsmDismount" && op == "DismountNtmsMedia"))
        return mapped(rc, rsmReleaseMap);
    if (entry == "rsmDeleteById" && op == "DeallocateNtmsMedia") {
        if (rc == ERROR_BUSY)
            return call.releaseAttempts >= RSM_RELEASE_ATTEMPTS ? std::optional<int>(RSM_VOLUME_BUSY) : std::nullopt;
        return mapped(rc, rsmReleaseMap);
    }
    if (entry == "rsmAllocateFromScratch") {
        if (op == "AllocateNtmsMedia" && rc != 0) return mapped(rc, rsmScratchAllocationMap);
        if (op == "GetNtmsObjectInformation")
            return rc != 0                 ? std::optional<int>(RSM_ACCESS_FAILED)
                   : countOf(own, op) == 2 ? RSM_SUCCESS
                                           : RSM_ACCESS_FAILED;
        if (op == "EnumerateNtmsObject" && (rc != 0 || last.count == 0)) return RSM_ACCESS_FAILED;
        return std::nullopt;
    }
    if (entry == "rsmMountMedia" && op == "MountNtmsMedia" && rc != 0) return mapped(rc, rsmMountMap);
    if (entry == "rsmEjectMedia" && op == "GetNtmsObjectInformation" && rc != 0) return RSM_FAILED;
    if (entry == "rsmQueryMedia" && op == "GetNtmsObjectInformation") {
        bool first = countOf(own, op) == 1;
        if (rc != 0) return first ? RSM_VOLUME_NOT_FOUND : RSM_FAILED;
        return first ? std::nullopt : std::optional<int>(0);
    }
    if (entry == "rsmGetPData" && op == "GetNtmsObjectInformation") return rc == 0 ? RSM_SUCCESS : RSM_ACCESS_FAILED;
    if (entry == "rsmUpdateRsmDB") {
        if (rc != 0) return RSM_ACCESS_FAILED;
        return op == "UpdateNtmsOmidInfo" ? std::optional<int>(0) : std::nullopt;
    }
    if (entry == "rsmBuildMediaPool" && op == "SetNtmsObjectInformation") return rc == 0 ? 0 : RSM_FAILED;
    return std::nullopt;
}

} // namespace

void decideOutcome(Call& call)
{
    call.result = resultOf(call);
    if (call.result) {
        call.failed = *call.result != 0;
        return;
    }
    std::vector<const Step*> own = ownSteps(call);
    call.failed = !own.empty() && own.back()->failed();
}

} // namespace rsmhost::trace
