// The stand-in worlds that the library's cases start from, built through
// the stand-in's control API.
#include "support/world.h"

SmallWorld buildSmallWorld(SmallWorldParts parts)
{
    SmallWorld world;
    world.lto = rsmsim::addMediaType("LTO");
    if (parts.library) {
        rsmsim::LibrarySpec library;
        library.name = "LIB1";
        library.mediaTypes = {world.lto};
        world.library = rsmsim::addLibrary(library);
    }
    if (parts.pool) world.pool = rsmsim::addPool("Pools", NTMS_POOLTYPE_APPLICATION, &world.lto);
    return world;
}

NTMS_GUID shelfLibrary()
{
    // Kept for the process; a world that was reset since has no such library.
    static NTMS_GUID shelf{};
    NTMS_OBJECTINFORMATIONA info{};
    // The kept id may be null or date from before a reset. Type and name are both checked, so an
    // id that now belongs to another object is not taken for the shelf.
    if (rsmsim::objectType(shelf) == NTMS_LIBRARY && rsmsim::peek(shelf, info) &&
        std::string(info.szName) == kShelfName)
        return shelf;
    rsmsim::LibrarySpec spec;
    spec.name = kShelfName;
    shelf = rsmsim::addLibrary(spec);
    return shelf;
}

rsmsim::Cartridge addCartridgeOf(const NTMS_GUID& mediaType, const NTMS_GUID& pool,
                                 const std::vector<std::string>& labels, bool allocated)
{
    rsmsim::CartridgeSpec spec;
    spec.library = shelfLibrary();
    spec.mediaType = mediaType;
    spec.pool = pool;
    // A new spec already comes with a side; clearing it makes the cartridge have exactly one side
    // per label.
    spec.sides.clear();
    for (const std::string& label : labels) {
        rsmsim::SideSpec side;
        side.labelId = label;
        side.labelType = kHostLabelType;
        spec.sides.push_back(side);
    }
    spec.allocated = allocated;
    return rsmsim::addCartridge(spec);
}

InstanceWorld InstanceWorld::build()
{
    InstanceWorld w;
    w.lto = rsmsim::addMediaType("LTO");
    // Parent pools are added before the pools whose paths run through them.
    rsmsim::addPool("Pools");
    w.instance = rsmsim::addPool("Pools\\Main");
    w.library = rsmsim::addPool("Pools\\Main\\LIB1", NTMS_POOLTYPE_APPLICATION, &w.lto);
    w.import = rsmsim::addPool("Pools\\Main\\Import");
    w.importLto = rsmsim::addPool("Pools\\Main\\Import\\LTO", NTMS_POOLTYPE_APPLICATION, &w.lto);
    return w;
}
