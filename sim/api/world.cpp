// The control calls that build the world and read it: reset, the world
// builders (a builder given an object that does not exist throws
// std::invalid_argument: that is a fault in the test, not a case of the
// modelled service), and the readers.
#include "api/serve.h"
#include "form/startup_world.h"
#include "kernel/kernel.h"
#include "model/operations.h"

#include <cstdlib>
#include <cstring>

namespace rsmsim {

using namespace detail;

namespace {

// Unset, empty and exactly "0" mean no; any other value means yes, so "00" and "no" both turn it
// on.
bool sparseRecordsAsked()
{
    // The variable is read at each call, so a change to it takes effect at the next reset.
    const char* value = std::getenv("RSMSIM_SPARSE_RECORDS");
    return value && *value && std::strcmp(value, "0") != 0;
}

} // namespace

// Both paths let go of the world's lock before resetKernel and setSparseRecords run. The
// environment can only turn sparse records on here: when it does not ask for them,
// setSparseRecords is not called at all.
void reset()
{
    if (client::remote()) {
        // The world is the service's; the kernel services are this process's own.
        client::reset();
        {
            // The lock is taken only after client::reset() has returned, so it is not held during
            // the exchange with the service.
            auto hold = lockWorld();
            resetFaults(); // this process's own LocalAlloc faults
        }
        resetKernel();
        if (sparseRecordsAsked()) setSparseRecords(true);
        return;
    }
    {
        // One hold covers all these steps, so a thread that takes the lock sees the world,
        // sessions, faults and calls either all before the reset or all after it.
        auto hold = lockWorld();
        resetWorld();
        settleStartupWorld();
        resetTextWidths();
        resetSessions();
        resetFaults();
        resetCalls();
    }
    resetKernel();
    if (sparseRecordsAsked()) setSparseRecords(true);
}

// Gives control both ways to do the call, as the functions below do. The detail:: must be written
// out: with the using directive above, the bare name would also find this function, which takes
// the same arguments. Through a service, refused arguments still throw std::invalid_argument,
// while a missing answer throws std::runtime_error.
NTMS_GUID addMediaType(const std::string& name, DWORD sides)
{
    return control([&] { return client::addMediaType(name, sides); },
                   [&] { return detail::addMediaType(name, sides); });
}

NTMS_GUID addLibrary(const LibrarySpec& spec)
{
    return control([&] { return client::addLibrary(spec); }, [&] { return detail::addLibrary(spec); });
}

// Returning control's result is valid in a void function because both lambdas return void.
void addLibraryMediaType(const NTMS_GUID& library, const NTMS_GUID& mediaType)
{
    return control([&] { return client::addLibraryMediaType(library, mediaType); },
                   [&] { return detail::addLibraryMediaType(library, mediaType); });
}

void setLibraryState(const NTMS_GUID& library, DWORD operationalState)
{
    return control([&] { return client::setLibraryState(library, operationalState); },
                   [&] { return detail::setLibraryState(library, operationalState); });
}

NTMS_GUID addDrive(const NTMS_GUID& library, const std::string& deviceName)
{
    return control([&] { return client::addDrive(library, deviceName); },
                   [&] { return detail::addDrive(library, deviceName); });
}

NTMS_GUID addSlot(const NTMS_GUID& library, DWORD number)
{
    return control([&] { return client::addSlot(library, number); }, [&] { return detail::addSlot(library, number); });
}

NTMS_GUID addPool(const std::string& path, DWORD poolType, const NTMS_GUID* mediaType)
{
    return control([&] { return client::addPool(path, poolType, mediaType); },
                   [&] { return detail::addPool(path, poolType, mediaType); });
}

// The result can be empty, unlike that of freePool and importPool, so a caller must test it before
// use.
std::optional<NTMS_GUID> findPool(const std::string& path)
{
    return control([&] { return client::findPool(path); }, [&] { return detail::findPool(path); });
}

NTMS_GUID freePool(const NTMS_GUID& mediaType)
{
    return control([&] { return client::freePool(mediaType); }, [&] { return detail::freePool(mediaType); });
}

NTMS_GUID importPool(const NTMS_GUID& mediaType)
{
    return control([&] { return client::importPool(mediaType); }, [&] { return detail::importPool(mediaType); });
}

Cartridge addCartridge(const CartridgeSpec& spec)
{
    return control([&] { return client::addCartridge(spec); }, [&] { return detail::addCartridge(spec); });
}

void loadDrive(const NTMS_GUID& drive, const NTMS_GUID& side, DWORD state)
{
    return control([&] { return client::loadDrive(drive, side, state); },
                   [&] { return detail::loadDrive(drive, side, state); });
}

void setPoolType(const NTMS_GUID& pool, DWORD poolType)
{
    return control([&] { return client::setPoolType(pool, poolType); },
                   [&] { return detail::setPoolType(pool, poolType); });
}

void setDriveState(const NTMS_GUID& drive, DWORD state)
{
    return control([&] { return client::setDriveState(drive, state); },
                   [&] { return detail::setDriveState(drive, state); });
}

// The record comes back through out, which both lambdas capture by reference, so whichever runs
// writes straight to the caller's record. The bool has to be checked before out is used.
bool peek(const NTMS_GUID& id, NTMS_OBJECTINFORMATIONA& out)
{
    return control([&] { return client::peek(id, out); }, [&] { return detail::peek(id, out); });
}

// The local function has another name, pathOf, so it needs no detail:: to keep it apart from this
// one; the same holds for typeOf in objectType.
std::string poolPath(const NTMS_GUID& pool)
{
    return control([&] { return client::poolPath(pool); }, [&] { return pathOf(pool); });
}

DWORD objectType(const NTMS_GUID& id)
{
    return control([&] { return client::objectType(id); }, [&] { return typeOf(id); });
}

} // namespace rsmsim
