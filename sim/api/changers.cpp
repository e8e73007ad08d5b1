// The control calls of a library behind a real changer: attach it, show
// its binding, take its inventory.  The work is the hardware's, which only
// a world's service sets.
#include "api/serve.h"
#include "model/hardware.h"

#include <stdexcept>

namespace rsmsim {

using namespace detail;

namespace {

Hardware& changers()
{
    Hardware* h = hardware();
    if (!h) throw std::invalid_argument("rsmsim: only a world kept by its service drives a changer");
    return *h;
}

} // namespace

std::string attachChanger(const NTMS_GUID& library, const std::string& binding)
{
    return control([&] { return client::attachChanger(library, binding); },
                   [&] { return changers().attach(library, binding); });
}

std::string changerBinding(const NTMS_GUID& library)
{
    return control([&] { return client::changerBinding(library); }, [&] { return changers().binding(library); });
}

std::string inventoryLibrary(const NTMS_GUID& library)
{
    return control([&] { return client::inventoryLibrary(library); }, [&] { return changers().inventory(library); });
}

} // namespace rsmsim
