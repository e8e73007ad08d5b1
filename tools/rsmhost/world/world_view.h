// A read-only picture of the stand-in's world, taken from its JSON form:
// what `show` prints, and how rsmhost finds a volume's ids by a name, a bar
// code or an id.  Every lookup by id goes through an index.
#pragma once

#include "world/world_file.h"

#include <rsmsim/control.h>
#include <rsmsim/id_map.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace rsmhost {

template <class T> using IdIndex = rsmsim::IdMap<T>;

struct SideView {
    NTMS_GUID id{};
    std::string labelId;
    std::string labelType;
    NTMS_GUID logicalMedia{}; // null while the side is not allocated
};

struct CartridgeView {
    NTMS_GUID id{};
    std::string barCode;
    std::string sequenceNumber;
    NTMS_GUID library{};
    NTMS_GUID homeSlot{};
    NTMS_GUID pool{};
    NTMS_GUID drive{}; // the drive that holds it, or null
    std::uint64_t poolSeq = 0;
    std::vector<SideView> sides;
};

struct DriveView {
    NTMS_GUID id{};
    NTMS_GUID library{};
    std::string name;
    std::string deviceName;
    DWORD state = 0;
    NTMS_GUID loaded{};
};

struct LibraryView {
    NTMS_GUID id{};
    std::string name;
    DWORD operationalState = 0;
    DWORD libraryType = 0;
    std::vector<NTMS_GUID> mediaTypes;
    size_t slots = 0;
};

struct SlotView {
    NTMS_GUID id{};
    NTMS_GUID library{};
    DWORD number = 0;
    NTMS_GUID occupant{};
};

struct PoolView {
    NTMS_GUID id{};
    NTMS_GUID parent{};
    NTMS_GUID mediaType{};
    std::string path;
    DWORD poolType = 0;
};

struct WorldView {
    std::vector<LibraryView> libraries;
    std::vector<DriveView> drives;
    std::vector<CartridgeView> cartridges;
    std::vector<PoolView> pools;
    std::vector<SlotView> slots;
    std::vector<std::pair<NTMS_GUID, std::string>> mediaTypes;

    // The picture of a world's JSON form (as the stand-in writes it).
    static WorldView of(const Json& world);
    // The picture of the world in a database, read record by record: the
    // whole document is never held.  False with error saying why.
    static bool read(const std::string& path, WorldView& view, std::string& error);

    std::string libraryName(const NTMS_GUID& id) const;
    std::string mediaTypeName(const NTMS_GUID& id) const;
    std::string poolPath(const NTMS_GUID& id) const;
    std::string driveName(const NTMS_GUID& id) const;
    std::optional<DWORD> slotNumber(const NTMS_GUID& id) const;
    const CartridgeView* cartridge(const NTMS_GUID& id) const;
    const CartridgeView* cartridgeWithBarCode(const std::string& barCode) const; // letter case aside
    const LibraryView* library(const std::string& name) const;                   // letter case aside

  private:
    // Adds the records of the world's lists, in their order, to a picture.
    class Builder {
      public:
        explicit Builder(WorldView& view) : view_(view) {}
        void add(int kind, const Json& record); // throws Json::exception for a record of the wrong shape
        void finish();

      private:
        WorldView& view_;
        IdIndex<NTMS_GUID> holder_;                 // cartridge -> the drive that holds it
        IdIndex<std::pair<size_t, size_t>> sideAt_; // side -> its cartridge and place on it
    };

    IdIndex<size_t> libraryAt_, mediaTypeAt_, poolAt_, driveAt_, cartridgeAt_;
    IdIndex<DWORD> slotNumbers_;
};

// A volume as the id-taking commands need it, with a few words for people.
struct Volume {
    VolumeIds ids;
    std::string description; // "VOL001 on cartridge VRX002"
};

// Finds a volume by a designator: an id ("{...}") of a logical media, a side
// or a cartridge; else the label id of a side (letter case aside; allocated
// sides first when several carry it); else a cartridge's bar code.  The
// cartridge's first side stands for a cartridge.  Nothing, with error set,
// when the designator names no volume or more than one.
std::optional<Volume> findVolume(const WorldView& view, const std::string& designator, std::string& error);

// A short description of the volume with these ids, read from the stand-in
// object by object (no picture of the whole world).
std::string describeVolume(const VolumeIds& ids);

} // namespace rsmhost
