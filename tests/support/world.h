// The stand-in worlds that the library's cases start from.
#pragma once

#include <string>
#include <vector>

#include <rsmsim/control.h>

// The small world that most cases need: the media type LTO, a ready online
// library LIB1 offering it, and the application pool "Pools" of LTO.  A case
// leaves out the parts that it must not have.
struct SmallWorld {
    NTMS_GUID lto{};
    NTMS_GUID library{}; // null when left out
    NTMS_GUID pool{};    // null when left out
};
struct SmallWorldParts {
    bool library = true;
    bool pool = true;
};
SmallWorld buildSmallWorld(SmallWorldParts parts = {});

// The label type that the host application's volumes carry.
inline constexpr const char* kHostLabelType = "VRX Standard Label";

// An online library without drives that holds the cartridges of
// addCartridgeOf: allocation and moves need media that are online.
inline constexpr const char* kShelfName = "SHELF";
NTMS_GUID shelfLibrary();

// A cartridge of a media type in a pool, one side per label, labelled as
// given with the host application's label type, on the shelf library.
rsmsim::Cartridge addCartridgeOf(const NTMS_GUID& mediaType, const NTMS_GUID& pool,
                                 const std::vector<std::string>& labels, bool allocated = false);

// Pools\Main with the library pool Pools\Main\LIB1 (media type LTO) and the
// application's Import pool Pools\Main\Import with its media import pool
// Pools\Main\Import\LTO, as the pool build leaves them.
struct InstanceWorld {
    NTMS_GUID lto{};
    NTMS_GUID instance{};
    NTMS_GUID library{};
    NTMS_GUID import{};
    NTMS_GUID importLto{};

    static InstanceWorld build();

    // A cartridge of the media type in a pool, its sides labelled as given.
    rsmsim::Cartridge addVolume(const NTMS_GUID& pool, const std::vector<std::string>& labels,
                                bool allocated = false) const
    {
        return addCartridgeOf(lto, pool, labels, allocated);
    }
};
