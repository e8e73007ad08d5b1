// The embedded default world: one ready online library with four drives,
// twenty slots and twelve scratch cartridges of one media type.
#include "client/client.h"

#include <rsmsim/control.h>

#include <cstdio>

namespace rsmsim {

DefaultWorld buildDefaultWorld()
{
    // Built from the control calls, without the lock; a service builds it whole.
    if (client::remote()) return client::buildDefaultWorld();
    DefaultWorld made;
    made.mediaType = addMediaType("LTO");
    LibrarySpec library;
    library.name = "LIB1";
    library.mediaTypes = {made.mediaType};
    made.library = addLibrary(library);
    for (int i = 0; i < 4; ++i)
        made.drives.push_back(addDrive(made.library, "\\\\.\\Tape" + std::to_string(i)));
    for (DWORD number = 1; number <= 20; ++number)
        made.slots.push_back(addSlot(made.library, number));
    for (int i = 0; i < 12; ++i) {
        char barCode[16];
        char sequence[16];
        std::snprintf(barCode, sizeof barCode, "VRX%03d", i + 1);
        std::snprintf(sequence, sizeof sequence, "%04d", i + 1);
        CartridgeSpec cartridge;
        cartridge.library = made.library;
        cartridge.mediaType = made.mediaType;
        cartridge.homeSlot = made.slots[i];
        cartridge.barCode = barCode;
        cartridge.sequenceNumber = sequence;
        made.cartridges.push_back(addCartridge(cartridge));
    }
    return made;
}

} // namespace rsmsim
