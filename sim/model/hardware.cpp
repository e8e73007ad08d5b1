// The hardware behind the world's libraries, when a service set one.
#include "model/hardware.h"

#include <atomic>

namespace rsmsim::detail {

namespace {
std::atomic<Hardware*> installed{nullptr};
} // namespace

Hardware* hardware() { return installed.load(); }
void setHardware(Hardware* hardware) { installed.store(hardware); }

Hardware* hardwareOf(const NTMS_GUID& library)
{
    Hardware* h = installed.load();
    return h && !isNull(library) && h->drives(library) ? h : nullptr;
}

} // namespace rsmsim::detail
