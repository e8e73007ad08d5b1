// Helpers of the volume tests: GUID trace lines, id comparison, the status
// after several steps, and a stand-in world with the instance's pool
// hierarchy (library pool, Import pool, media import pool).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ravidevi.h"
#include <rsmsim/control.h>

namespace volumes {

// The trace's GUID line for an id, without the line prefix.
inline std::string guidLine(const std::string& label, const NTMS_GUID& id)
{
    char text[128];
    std::snprintf(text, sizeof text, "%s GUID: {%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", label.c_str(),
                  static_cast<unsigned>(id.Data1), id.Data2, id.Data3, id.Data4[0], id.Data4[1], id.Data4[2],
                  id.Data4[3], id.Data4[4], id.Data4[5], id.Data4[6], id.Data4[7]);
    return text;
}

inline bool sameId(const NTMS_GUID& a, const NTMS_GUID& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

inline std::string handleText(HANDLE session) { return std::to_string(reinterpret_cast<std::uintptr_t>(session)); }

// The status after several steps: the last step's name (with its NUL), rc
// and location.  The bytes behind the NUL may hold an earlier step's longer
// name, so they are not compared.
inline ::testing::AssertionResult statusHolds(const RsmStatus& status, const std::string& funcName, DWORD rc,
                                              DWORD location)
{
    size_t length = strnlen(status.funcName, sizeof status.funcName);
    std::string actual(status.funcName, length);
    if (length < sizeof status.funcName && actual == funcName && status.rc == rc && status.location == location)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "status is (\"" << actual << "\", " << status.rc << ", " << status.location
                                         << "), expected (\"" << funcName << "\", " << rc << ", " << location << ")";
}

inline bool containsLine(const std::vector<std::string>& lines, const std::string& line)
{
    for (const std::string& each : lines)
        if (each == line) return true;
    return false;
}

// The index of the first line equal to line, or lines.size().
inline size_t indexOf(const std::vector<std::string>& lines, const std::string& line)
{
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i] == line) return i;
    return lines.size();
}

// Pools\Main with the library pool Pools\Main\LIB1 (media type LTO) and the
// application's Import pool Pools\Main\Import with its media import pool
// Pools\Main\Import\LTO, as the pool build leaves them.
struct InstanceWorld {
    NTMS_GUID lto{};
    NTMS_GUID instance{};
    NTMS_GUID library{};
    NTMS_GUID import{};
    NTMS_GUID importLto{};

    static InstanceWorld build()
    {
        InstanceWorld w;
        w.lto = rsmsim::addMediaType("LTO");
        rsmsim::addPool("Pools");
        w.instance = rsmsim::addPool("Pools\\Main");
        w.library = rsmsim::addPool("Pools\\Main\\LIB1", NTMS_POOLTYPE_APPLICATION, &w.lto);
        w.import = rsmsim::addPool("Pools\\Main\\Import");
        w.importLto = rsmsim::addPool("Pools\\Main\\Import\\LTO", NTMS_POOLTYPE_APPLICATION, &w.lto);
        return w;
    }

    // A cartridge of the media type in a pool, its sides labelled as given.
    rsmsim::Cartridge addVolume(const NTMS_GUID& pool, const std::vector<std::string>& labels,
                                bool allocated = false) const
    {
        return addCartridgeOf(lto, pool, labels, allocated);
    }

    static rsmsim::Cartridge addCartridgeOf(const NTMS_GUID& mediaType, const NTMS_GUID& pool,
                                            const std::vector<std::string>& labels, bool allocated = false)
    {
        rsmsim::CartridgeSpec spec;
        spec.mediaType = mediaType;
        spec.pool = pool;
        spec.sides.clear();
        for (const std::string& label : labels) {
            rsmsim::SideSpec side;
            side.labelId = label;
            spec.sides.push_back(side);
        }
        spec.allocated = allocated;
        return rsmsim::addCartridge(spec);
    }
};

// The pool that a physical medium is in now, per the stand-in.
inline NTMS_GUID poolOf(const NTMS_GUID& physical)
{
    NTMS_OBJECTINFORMATIONA info{};
    rsmsim::peek(physical, info);
    return info.Info.PhysicalMedia.MediaPool;
}

// The logical media that a side is allocated to; null while unallocated.
inline NTMS_GUID logicalMediaOf(const NTMS_GUID& side)
{
    NTMS_OBJECTINFORMATIONA info{};
    rsmsim::peek(side, info);
    return info.Info.Partition.LogicalMedia;
}

} // namespace volumes
