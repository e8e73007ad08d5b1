// Hashing and comparing RSM object ids, for the maps that the stand-in and
// its tools keep by id.  An id is sixteen bytes with no order of its own:
// equal means equal bytes.
#pragma once

#include <rsmsim/platform.h>

#include <cstdint>
#include <cstring>
#include <unordered_map>

namespace rsmsim {

struct IdHash {
    size_t operator()(const NTMS_GUID& id) const
    {
        std::uint64_t low = 0;
        std::uint64_t high = 0;
        std::memcpy(&low, &id, 8);
        std::memcpy(&high, reinterpret_cast<const char*>(&id) + 8, 8);
        return static_cast<size_t>(low * 0x9E3779B97F4A7C15ull ^ high);
    }
};

struct IdEqual {
    bool operator()(const NTMS_GUID& a, const NTMS_GUID& b) const { return std::memcmp(&a, &b, sizeof a) == 0; }
};

template <class T> using IdMap = std::unordered_map<NTMS_GUID, T, IdHash, IdEqual>;

} // namespace rsmsim
