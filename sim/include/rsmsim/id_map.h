// Hashing and comparing RSM object ids, for the maps that the stand-in and
// its tools keep by id.  An id is sixteen bytes with no order of its own:
// equal means equal bytes.
#pragma once

#include <rsmsim/platform.h>

#include <cstdint>
#include <cstring>
#include <unordered_map>

namespace rsmsim {

// The stand-in's ids count up in their first field: it is taken as it is,
// the rest of the id mixed onto it, so that ids made one after another fall
// into neighbouring buckets and a large world is built and walked in the
// order of its memory.  Any other ids spread as well as the rest does.
struct IdHash {
    size_t operator()(const NTMS_GUID& id) const
    {
        std::uint64_t rest = 0;
        std::memcpy(&rest, id.Data4, sizeof rest);
        rest ^= static_cast<std::uint64_t>(id.Data2) << 16 ^ static_cast<std::uint64_t>(id.Data3) << 32;
        return static_cast<size_t>(id.Data1 + (rest * 0x9E3779B97F4A7C15ull >> 24));
    }
};

struct IdEqual {
    bool operator()(const NTMS_GUID& a, const NTMS_GUID& b) const { return std::memcmp(&a, &b, sizeof a) == 0; }
};

template <class T> using IdMap = std::unordered_map<NTMS_GUID, T, IdHash, IdEqual>;

} // namespace rsmsim
