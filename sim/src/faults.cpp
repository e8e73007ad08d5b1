// Fault injection: a pending fault answers its own call of one operation
// with a result of the test's choosing instead of the operation's work.
#include "forward.h"
#include "service.h"

namespace rsmsim::detail {

namespace {

struct Fault {
    Op op{};
    DWORD result = 0;
    unsigned nth = 0; // 0: every call
    bool hasObject = false;
    NTMS_GUID object{};
    unsigned seen = 0; // matching calls since injection
};

std::vector<Fault> faults;

bool matches(const Fault& fault, Op op, const NTMS_GUID* object)
{
    if (fault.op != op) return false;
    if (!fault.hasObject) return true;
    return object != nullptr && same(*object, fault.object);
}

} // namespace

std::optional<DWORD> takeFault(Op op, const NTMS_GUID* object)
{
    std::optional<DWORD> answer;
    for (auto it = faults.begin(); it != faults.end();) {
        if (!matches(*it, op, object)) {
            ++it;
            continue;
        }
        ++it->seen;
        // A fault whose turn came while another one answered waits for the next call.
        bool fires = it->nth == 0 || it->seen >= it->nth;
        if (fires && !answer) {
            answer = it->result;
            if (it->nth != 0) {
                it = faults.erase(it);
                continue;
            }
        }
        ++it;
    }
    return answer;
}

void resetFaults() { faults.clear(); }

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

void clearFaults()
{
    RSMSIM_FORWARD(clearFaults());
    auto hold = detail::lockWorld();
    detail::faults.clear();
}

} // namespace rsmsim
