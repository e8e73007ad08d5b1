// Helpers of the volume tests: finding trace lines, and where the stand-in
// has a volume now.
#pragma once

#include <string>
#include <vector>

#include <rsmsim/control.h>

namespace volumes {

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
