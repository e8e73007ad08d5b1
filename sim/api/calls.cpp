// The control calls over the call log: every RSM operation call, faulted
// ones included, in order.
#include "api/serve.h"

namespace rsmsim {

using namespace detail;

std::vector<Call> calls()
{
    return control([] { return client::calls(); }, [] { return callLog(); });
}

std::vector<Call> calls(Op op)
{
    std::vector<Call> matching;
    for (const auto& call : calls())
        if (call.op == op) matching.push_back(call);
    return matching;
}

void clearCalls()
{
    return control([] { return client::clearCalls(); }, [] { clearCallLog(); });
}

void setCallLog(bool enabled)
{
    return control([&] { return client::setCallLog(enabled); }, [&] { keepCallLog(enabled); });
}

} // namespace rsmsim
