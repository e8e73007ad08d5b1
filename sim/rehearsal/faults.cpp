// Fault injection: a pending fault answers its own call of one operation
// with a result of the test's choosing instead of the operation's work.
#include "rehearsal/rehearsal.h"

#include <algorithm>

namespace rsmsim::detail {

namespace {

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

std::optional<DWORD> takeListingAnswer(const NTMS_GUID* container)
{
    return take(Op::EnumerateNtmsObject, container, true);
}

void resetFaults()
{
    faults.clear();
    fired.clear();
}

bool faultsPending() { return !faults.empty(); }

std::vector<Fault> pendingFaults() { return faults; }

void noteLocalAllocFault(DWORD result, size_t callsBefore)
{
    fired.push_back(FiredFault{true, Op{}, result, callsBefore});
}

void addFault(const Fault& fault) { faults.push_back(fault); }

const std::vector<FiredFault>& firedFaultsHeld() { return fired; }

const std::vector<Fault>& pendingFaultsHeld() { return faults; }

} // namespace rsmsim::detail
