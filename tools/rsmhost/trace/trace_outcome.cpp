// A call's result as far as its trace shows it.  Few entry points trace the
// code they return; for the others the code follows from the last step the
// entry point itself took (not a step inside a routine it called) and the
// way the library maps RSM's answers, which the header documents.  Where
// the trace leaves the code open (a cut trace, a refusal the library does
// not trace) the result stays unknown and the call counts as failed only
// when its last step failed.
#include "trace_calls.h"

#include <initializer_list>
#include <utility>

namespace rsmhost::trace {

namespace {

constexpr int kErrorNotEnoughMemory = 8;
constexpr int kErrorNotReady = 21;
constexpr int kErrorBusy = 170;
constexpr int kErrorAlreadyExists = 183;
constexpr int kErrorNoNetwork = 1222;
constexpr int kErrorTimeout = 1460;
constexpr int kErrorNotConnected = 2250;
constexpr int kErrorInvalidMedia = 4300;
constexpr int kErrorMediaUnavailable = 4308;
constexpr int kErrorObjectNotFound = 4312;
constexpr int kErrorDeviceNotAvailable = 4319;
constexpr int kErrorInsufficientBuffer = 122;

constexpr int kFailed = 132;

int mapped(int rc, std::initializer_list<std::pair<int, int>> table, int otherwise)
{
    for (auto [from, to] : table)
        if (rc == from) return to;
    return otherwise;
}

int sessionOpenFailure(int rc)
{
    return mapped(rc, {{kErrorNotReady, 130}, {kErrorNoNetwork, 130}, {kErrorNotConnected, 130}}, kFailed);
}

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
            return kFailed;
    }
    if (!closed || !lastEnumeration) return std::nullopt;
    int rc = lastEnumeration->rc;
    bool enlarges = rc == kErrorInsufficientBuffer || rc == kErrorObjectNotFound;
    if (enumerations == 1 && enlarges) return 131; // the larger list could not be allocated
    if (rc != 0) return kFailed;
    if (enumerations == 1 && lastEnumeration->count.value_or(1) == 0) return 147;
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
        if (op == "rsmValidSysInfo") return kFailed;
        if (op == "rsmResolveDevice" || op == "rsmAllocateFromVRXImport" || op == "rsmAllocateFromImport") return rc;
        if (op == "rsmGetIDsFromVolser") {
            if (entry == "rsmGetSpecificVolser") return rc == 187 ? std::nullopt : std::optional<int>(rc);
            if (rc != 0) return rc;
            return std::nullopt;
        }
        if ((op == "rsmCreateInstanceTopPool" || op == "rsmCreateMediaImportPool") && rc != 0) return rc;
        if (op == "rsmSubmitOperatorRequestA") return rc == 0 ? 0 : kFailed;
        if (op == "rsmDeleteById" && entry == "rsmAllocateFromScratch") {
            // The volume was given back after its ids could not be read: a
            // failed read is 4, a list that could not be allocated 20.
            for (auto step = own.rbegin() + 1; step != own.rend(); ++step)
                if ((*step)->failed() || (*step)->count == 0) return 4;
            return 20;
        }
        return std::nullopt;
    }

    if (entry == "rsmTerminate" && op == "CloseNtmsSession") return rc;
    if (op == "OpenNtmsSession") return last.failed() ? std::optional<int>(sessionOpenFailure(rc)) : std::nullopt;
    if (entry == "rsmLibInitialize" && op == "CreateNtmsMediaPool")
        return rc == 0 ? 0 : rc == kErrorObjectNotFound ? 147 : kFailed;
    if (entry == "rsmDestroyMediaPool") {
        if (op == "CreateNtmsMediaPool" && rc != 0) return rc == kErrorAlreadyExists ? 183 : kFailed;
        if (op == "DeleteNtmsMediaPool") return rc == 0 ? 0 : kFailed;
        return std::nullopt;
    }
    if ((entry == "rsmDelete" && op == "DeallocateNtmsMedia") || (entry == "rsmDismount" && op == "DismountNtmsMedia"))
        return rc == 0 ? 0 : rc == kErrorNotEnoughMemory ? 131 : kFailed;
    if (entry == "rsmDeleteById" && op == "DeallocateNtmsMedia") {
        if (rc == kErrorBusy) return call.releaseAttempts >= 5 ? std::optional<int>(156) : std::nullopt;
        return rc == 0 ? 0 : rc == kErrorNotEnoughMemory ? 131 : kFailed;
    }
    if (entry == "rsmAllocateFromScratch") {
        if (op == "AllocateNtmsMedia" && rc != 0)
            return mapped(rc,
                          {{kErrorNotEnoughMemory, 20},
                           {kErrorTimeout, 2},
                           {kErrorMediaUnavailable, 3},
                           {kErrorDeviceNotAvailable, 3}},
                          30);
        if (op == "GetNtmsObjectInformation") return rc != 0 ? std::optional<int>(4) : countOf(own, op) == 2 ? 0 : 4;
        if (op == "EnumerateNtmsObject" && (rc != 0 || last.count == 0)) return 4;
        return std::nullopt;
    }
    if (entry == "rsmMountMedia" && op == "MountNtmsMedia" && rc != 0)
        return mapped(rc, {{kErrorNotEnoughMemory, 20}, {kErrorTimeout, 2}, {kErrorInvalidMedia, 3}}, 21);
    if (entry == "rsmEjectMedia" && op == "GetNtmsObjectInformation" && rc != 0) return kFailed;
    if (entry == "rsmQueryMedia" && op == "GetNtmsObjectInformation") {
        bool first = countOf(own, op) == 1;
        if (rc != 0) return first ? 187 : kFailed;
        return first ? std::nullopt : std::optional<int>(0);
    }
    if (entry == "rsmGetPData" && op == "GetNtmsObjectInformation") return rc == 0 ? 0 : 4;
    if (entry == "rsmUpdateRsmDB") {
        if (rc != 0) return 4;
        return op == "UpdateNtmsOmidInfo" ? std::optional<int>(0) : std::nullopt;
    }
    if (entry == "rsmBuildMediaPool" && op == "SetNtmsObjectInformation") return rc == 0 ? 0 : kFailed;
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
