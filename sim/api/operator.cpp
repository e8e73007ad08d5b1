// The control calls that play the operator: answering a request, taking a
// cartridge out of its library, putting one in.
#include "api/serve.h"
#include "model/operations.h"

namespace rsmsim {

using namespace detail;

void answerOperatorRequest(const NTMS_GUID& request, bool satisfied)
{
    return control([&] { return client::answerOperatorRequest(request, satisfied); },
                   [&] { return detail::answerOperatorRequest(request, satisfied); });
}

void removeCartridge(const NTMS_GUID& physical)
{
    return control([&] { return client::removeCartridge(physical); },
                   [&] { return detail::removeCartridge(physical); });
}

NTMS_GUID injectCartridge(const NTMS_GUID& libraryId, const std::string& barCode, DWORD slotNumber)
{
    return control([&] { return client::injectCartridge(libraryId, barCode, slotNumber); },
                   [&] { return detail::injectCartridge(libraryId, barCode, slotNumber); });
}

} // namespace rsmsim
