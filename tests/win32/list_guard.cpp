// A count from RSM that the 32-bit address space cannot hold: 2^28 ids of
// 16 bytes are 4 GiB, which wraps to a few bytes in a 32-bit size.  The
// lookup must refuse to make the list rather than hand RSM a small block
// with room claimed for 2^28 ids.
#include "cases.h"
#include "harness.h"

#include <rsmsim/control.h>

#include <cstring>

namespace host {

void checkListSizeThatWraps()
{
    rsmsim::reset();
    rsmsim::DefaultWorld world = rsmsim::buildDefaultWorld();
    NTMS_GUID pool = rsmsim::addPool("Pools", NTMS_POOLTYPE_APPLICATION, &world.mediaType);
    HANDLE session = OpenNtmsSessionA(nullptr, "Server", 0);

    // The lookup's list starts with room for 100 ids and grows to RSM's
    // count and 4 more: 0x10000004 ids would be 0x40 bytes.
    rsmsim::injectLongListing(0x10000000u);
    DWORD isOnline = 7;
    RsmStatus status = sentinelStatus();
    checkEqual(rsmQueryMedia("VOL001", session, &pool, &isOnline, &status), 187,
               "rsmQueryMedia with a count that wraps the list's size");
    checkStatus(status, "LocalAlloc", 0, 71, "rsmQueryMedia's status: the enlarged list was not allocated",
                {"EnumerateNtmsObject"});
    checkEqual(rsmsim::calls(rsmsim::Op::EnumerateNtmsObject).size(), size_t{1},
               "no enumeration into a list that was not made");
    checkEqual(isOnline, DWORD{7}, "isOnline is left alone");
    CloseNtmsSession(session);
}

} // namespace host
