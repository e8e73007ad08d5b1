// Internal to the stand-in: a checked reader of JSON documents, apart from
// what the document means.  A value is read through the members of its
// object, each taken once and checked for its kind and range; a member
// left over is refused as unknown; a fault throws LoadError with the place
// it is at (world_load.cpp catches it).  Text is parsed by
// parseWorldText (world_json.h), which names the place of a number out of
// range too.
#pragma once

#if RSMSIM_WORLD_JSON

#include "form/world_json.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace rsmsim::detail::checked {

using Json = WorldJson;

struct LoadError {
    std::string message;
};

// Where a value is in the document, as up to three steps (a list element
// or a member, an element within it, a member of that), kept as pointers to
// names and numbers: a world has hundreds of thousands of places, and only
// the one at fault is ever written out.
struct Place {
    const char* outer = nullptr; // "cartridges", or a member such as "systemPools"
    long outerIndex = -1;
    const char* inner = nullptr; // "sides", "omid"
    long innerIndex = -1;
    const char* key = nullptr; // the member itself
    long element = -1;         // an element of a list member

    Place at(const char* name, long index = -1) const
    {
        Place place = *this;
        if (!place.outer) {
            place.outer = name;
            place.outerIndex = index;
        } else if (!place.inner) {
            place.inner = name;
            place.innerIndex = index;
        } else {
            place.key = name;
            place.element = index;
        }
        return place;
    }

    std::string text() const
    {
        std::string path;
        auto step = [&](const char* name, long index) {
            if (!name) return;
            if (!path.empty()) path += '.';
            path += name;
            if (index < 0) return;
            path += '[';
            path += std::to_string(index);
            path += ']';
        };
        step(outer, outerIndex);
        step(inner, innerIndex);
        step(key, element);
        return path.empty() ? "document" : path;
    }
};

[[noreturn]] inline void fail(const std::string& where, const std::string& what)
{
    throw LoadError{where + ": " + what};
}
[[noreturn]] inline void fail(const Place& where, const std::string& what) { fail(where.text(), what); }

// The members of one JSON object, each to be taken once; whatever is not
// taken is unknown and refused, so that a misspelt name does not pass.
class Members {
  public:
    Members(const Json& object, Place place) : object_(object), place_(place)
    {
        if (!object_.is_object()) fail(place_, "must be an object");
    }

    const Place& path() const { return place_; }
    bool has(const char* key) const { return object_.contains(key); }
    Place at(const char* key, long element = -1) const { return place_.at(key, element); }

    const Json& take(const char* key)
    {
        auto it = object_.find(key);
        if (it == object_.end()) fail(place_, std::string("member \"") + key + "\" is missing");
        if (taken_ < kMostMembers) takenKeys_[taken_] = key;
        ++taken_;
        return *it;
    }

    // Each key is taken once, so a count tells whether any member is left;
    // only then are the names compared.
    void finish() const
    {
        if (taken_ == object_.size()) return;
        for (auto it = object_.begin(); it != object_.end(); ++it) {
            bool known = false;
            for (size_t i = 0; i < std::min(taken_, kMostMembers); ++i)
                known = known || it.key() == takenKeys_[i];
            if (!known) fail(place_.text() == "document" ? it.key() : place_.text() + "." + it.key(), "unknown member");
        }
    }

  private:
    static constexpr size_t kMostMembers = 24;
    const Json& object_;
    Place place_;
    const char* takenKeys_[kMostMembers] = {};
    size_t taken_ = 0;
};

// The members' values, each checked for its kind and range; the text of a
// JSON string is taken back to the model's bytes.
std::uint64_t readCounter(Members& m, const char* key, std::uint64_t max);
DWORD readDword(Members& m, const char* key);
bool readFlag(Members& m, const char* key);
std::string readText(Members& m, const char* key);
// An id in its text form; null only where nullable (and then written null).
NTMS_GUID idFrom(const Json& value, const Place& where, bool nullable);
NTMS_GUID readId(Members& m, const char* key, bool nullable);
const Json& readArray(Members& m, const char* key);
std::vector<std::uint8_t> readHex(Members& m, const char* key);

} // namespace rsmsim::detail::checked

#endif
