// The control calls that rehearse faults: a fault of an operation, of the
// nth call of any operation, an empty listing; and what fired.  Where the
// world lives in a service the RSM faults are the service's, while a
// failed LocalAlloc is this process's own and is placed among the
// service's calls.
#include "api/serve.h"

#include <algorithm>

namespace rsmsim {

using namespace detail;

namespace {

// A fault of one operation, on the calls that name object first (any
// call when there is none).
Fault faultOn(Op op, unsigned nth, const NTMS_GUID* object)
{
    Fault fault;
    fault.op = op;
    fault.nth = nth;
    if (object) {
        fault.hasObject = true;
        fault.object = *object;
    }
    return fault;
}

} // namespace

void injectFault(Op op, DWORD result, unsigned nth, const NTMS_GUID* object)
{
    return control([&] { return client::injectFault(op, result, nth, object); },
                   [&] {
                       Fault fault = faultOn(op, nth, object);
                       fault.result = result;
                       addFault(fault);
                   });
}

void injectFaultAtCall(DWORD result, unsigned nth)
{
    return control([&] { return client::injectFaultAtCall(result, nth); },
                   [&] {
                       Fault fault;
                       fault.anyOp = true;
                       fault.result = result;
                       fault.nth = nth;
                       addFault(fault);
                   });
}

void injectEmptyListing(unsigned nth, const NTMS_GUID* container)
{
    return control([&] { return client::injectEmptyListing(nth, container); },
                   [&] {
                       Fault fault = faultOn(Op::EnumerateNtmsObject, nth, container);
                       fault.emptyListing = true;
                       addFault(fault);
                   });
}

void injectLongListing(DWORD count, unsigned nth, const NTMS_GUID* container)
{
    return control([&] { return client::injectLongListing(count, nth, container); },
                   [&] {
                       Fault fault = faultOn(Op::EnumerateNtmsObject, nth, container);
                       fault.emptyListing = true;
                       fault.result = count;
                       addFault(fault);
                   });
}

void clearFaults()
{
    // This process's LocalAlloc faults go too.
    {
        auto hold = lockWorld();
        resetFaults();
    }
    if (client::remote()) client::clearFaults();
}

std::vector<PendingFault> pendingFaults()
{
    if (client::remote()) return client::pendingFaults();
    auto hold = lockWorld();
    std::vector<PendingFault> pending;
    for (const Fault& fault : pendingFaultsHeld())
        pending.push_back(PendingFault{fault.anyOp, fault.op, fault.result, fault.nth, fault.seen, fault.emptyListing,
                                       fault.hasObject});
    return pending;
}

std::vector<FiredFault> firedFaults()
{
    if (client::remote()) {
        // The service's faults and this process's LocalAlloc faults, in the
        // order they fired: a LocalAlloc fault counted before the call it
        // shares its place with.
        std::vector<FiredFault> all = client::firedFaults();
        {
            auto hold = lockWorld();
            const auto& own = firedFaultsHeld();
            all.insert(all.end(), own.begin(), own.end());
        }
        std::stable_sort(all.begin(), all.end(), [](const FiredFault& a, const FiredFault& b) {
            return a.calls != b.calls ? a.calls < b.calls : a.localAlloc && !b.localAlloc;
        });
        return all;
    }
    auto hold = lockWorld();
    return firedFaultsHeld();
}

} // namespace rsmsim
