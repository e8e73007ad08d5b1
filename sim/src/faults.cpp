// Fault injection: a pending fault answers its own call of one operation
// with a result of the test's choosing instead of the operation's work.
#include "forward.h"
#include "service.h"

#include <algorithm>

namespace rsmsim::detail {

namespace {

struct Fault {
    bool anyOp = false; // counts the calls of every operation
    Op op{};
    DWORD result = 0;
    unsigned nth = 0; // 0: every call
    bool hasObject = false;
    NTMS_GUID object{};
    unsigned seen = 0;         // matching calls since injection
    bool emptyListing = false; // an enumeration that answers 0 with nothing listed
};

std::vector<Fault> faults;
std::vector<FiredFault> fired;

bool matches(const Fault& fault, Op op, const NTMS_GUID* object, bool emptyListing)
{
    if (fault.emptyListing != emptyListing) return false;
    if (fault.anyOp) return true;
    if (fault.op != op) return false;
    if (!fault.hasObject) return true;
    return object != nullptr && same(*object, fault.object);
}

std::optional<DWORD> take(Op op, const NTMS_GUID* object, bool emptyListing)
{
    std::optional<DWORD> answer;
    for (auto it = faults.begin(); it != faults.end();) {
        if (!matches(*it, op, object, emptyListing)) {
            ++it;
            continue;
        }
        ++it->seen;
        // A fault whose turn came while another one answered waits for the next call.
        bool fires = it->nth == 0 || it->seen >= it->nth;
        if (fires && !answer) {
            answer = it->result;
            if (!emptyListing) fired.push_back(FiredFault{false, op, it->result, loggedCalls()});
            if (it->nth != 0) {
                it = faults.erase(it);
                continue;
            }
        }
        ++it;
    }
    return answer;
}

} // namespace

std::optional<DWORD> takeFault(Op op, const NTMS_GUID* object) { return take(op, object, false); }

bool takeEmptyListing(const NTMS_GUID* container) { return take(Op::EnumerateNtmsObject, container, true).has_value(); }

void resetFaults()
{
    faults.clear();
    fired.clear();
}

bool faultsPending() { return !faults.empty(); }

void noteLocalAllocFault(DWORD result)
{
    // LocalAlloc is this process's own even where the world's service logs
    // the RSM calls: the fault is placed among the service's calls.
    if (client::remote()) {
        size_t logged = client::calls().size();
        auto hold = lockWorld();
        fired.push_back(FiredFault{true, Op{}, result, logged});
        return;
    }
    auto hold = lockWorld();
    fired.push_back(FiredFault{true, Op{}, result, loggedCalls()});
}

} // namespace rsmsim::detail

namespace rsmsim {

void injectFault(Op op, DWORD result, unsigned nth, const NTMS_GUID* object)
{
    RSMSIM_FORWARD(injectFault(op, result, nth, object));
    auto hold = detail::lockWorld();
    detail::Fault fault;
    fault.op = op;
    fault.result = result;
    fault.nth = nth;
    if (object) {
        fault.hasObject = true;
        fault.object = *object;
    }
    detail::faults.push_back(fault);
}

void injectFaultAtCall(DWORD result, unsigned nth)
{
    RSMSIM_FORWARD(injectFaultAtCall(result, nth));
    auto hold = detail::lockWorld();
    detail::Fault fault;
    fault.anyOp = true;
    fault.result = result;
    fault.nth = nth;
    detail::faults.push_back(fault);
}

void injectEmptyListing(unsigned nth, const NTMS_GUID* container)
{
    RSMSIM_FORWARD(injectEmptyListing(nth, container));
    auto hold = detail::lockWorld();
    detail::Fault fault;
    fault.op = Op::EnumerateNtmsObject;
    fault.nth = nth;
    fault.emptyListing = true;
    if (container) {
        fault.hasObject = true;
        fault.object = *container;
    }
    detail::faults.push_back(fault);
}

void clearFaults()
{
    {
        auto hold = detail::lockWorld();
        detail::resetFaults();
    }
    RSMSIM_FORWARD(clearFaults());
}

std::vector<PendingFault> pendingFaults()
{
    RSMSIM_FORWARD(pendingFaults());
    auto hold = detail::lockWorld();
    std::vector<PendingFault> pending;
    for (const auto& fault : detail::faults)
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
            auto hold = detail::lockWorld();
            all.insert(all.end(), detail::fired.begin(), detail::fired.end());
        }
        std::stable_sort(all.begin(), all.end(), [](const FiredFault& a, const FiredFault& b) {
            return a.calls != b.calls ? a.calls < b.calls : a.localAlloc && !b.localAlloc;
        });
        return all;
    }
    auto hold = detail::lockWorld();
    return detail::fired;
}

} // namespace rsmsim
