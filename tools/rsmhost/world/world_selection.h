// The part of a world that show's selection options ask for: one library,
// one pool or one volume, with what the picture needs to name them.
#pragma once

#include "world/world_file.h"

#include <optional>
#include <string>

namespace rsmhost {

struct Selection {
    std::optional<std::string> library; // a library's name
    std::optional<std::string> pool;    // a pool's path, as show prints it
    std::optional<std::string> volume;  // a volume designator (world_view.h)
};

enum class Selected { All, Some, NoSuchName };

// Narrows the world's JSON form in place to the objects the selection
// names and those around them: a library with its drives, slots and
// cartridges; a pool with its cartridges, their libraries and the drives
// that hold them; a volume's cartridge likewise.  A pool's parents stay,
// for its path.  NoSuchName, with error set, when the name names nothing.
Selected selectWorld(Json& world, const Selection& selection, std::string& error);

// The same read from the database at path: for a pool, only the cartridges
// in it and the slots of their libraries are decoded (a large world's other
// records are stepped over); anything else is read whole and narrowed.
// False with error set when the database cannot be read; else selected
// says what the selection found.
bool readSelectedWorld(const std::string& path, const Selection& selection, Json& world, Selected& selected,
                       std::string& error);

} // namespace rsmhost
