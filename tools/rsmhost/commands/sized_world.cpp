// Worlds of a chosen size.
#include "commands/sized_world.h"

#include <rsmsim/control.h>

#include <algorithm>
#include <string>
#include <vector>

namespace rsmhost {

namespace {

// A number wider than the width is kept whole: 7 in width 3 gives "007", 1234 gives "1234". The
// comparison keeps the unsigned subtraction from wrapping round.
std::string padded(DWORD number, size_t width)
{
    std::string digits = std::to_string(number);
    return std::string(width > digits.size() ? width - digits.size() : 0, '0') + digits;
}

} // namespace

void buildSizedWorld(DWORD cartridges, DWORD slots, DWORD drives)
{
    // Whatever world was there is dropped first, so the result depends on the three counts alone.
    rsmsim::reset();
    NTMS_GUID type = rsmsim::addMediaType("LTO");
    rsmsim::LibrarySpec spec;
    spec.name = "LIB1";
    spec.mediaTypes = {type};
    NTMS_GUID library = rsmsim::addLibrary(spec);
    for (DWORD i = 0; i < drives; ++i)
        rsmsim::addDrive(library, "\\\\.\\Tape" + std::to_string(i));
    std::vector<NTMS_GUID> slotIds;
    slotIds.reserve(slots);
    for (DWORD number = 1; number <= slots; ++number)
        slotIds.push_back(rsmsim::addSlot(library, number));
    // 50 cartridges give width 3, so the last is VRX050 with sequence number 0050; 12345 give
    // width 5 for both.
    size_t width = std::max<size_t>(3, std::to_string(cartridges).size());
    for (DWORD i = 1; i <= cartridges; ++i) {
        rsmsim::CartridgeSpec cartridge;
        cartridge.library = library;
        cartridge.mediaType = type;
        // Cartridges count from 1 and slotIds from 0. With 10 slots and 12 cartridges, the last
        // two are added without a home slot.
        if (i <= slotIds.size()) cartridge.homeSlot = slotIds[i - 1];
        cartridge.barCode = "VRX" + padded(i, width);
        cartridge.sequenceNumber = padded(i, std::max<size_t>(4, width));
        rsmsim::addCartridge(cartridge);
    }
}

} // namespace rsmhost
