// Internal to the stand-in: the ids a world being loaded defines, each
// with its object's type and where it is written, for the loader's checks
// (an id defined twice, a reference to no such object).  A large world
// defines hundreds of thousands of ids: they are kept in one table sized
// from the records' counts, open addressing with linear probing, so that
// an id costs no allocation of its own.  The table is zeroed memory (an
// entry of type 0 is empty), so that making room for a million ids
// writes nothing: its pages are faulted in as the ids come.
#pragma once

#if RSMSIM_WORLD_JSON

#include "form/checked_json.h"
#include "form/world_json.h"

#include <rsmsim/id_map.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace rsmsim::detail {

class DefinedIds {
  public:
    // Where an id is defined: a record of a list (outer[index]) or a side
    // of one (outer[index].sides[side]).
    struct Definition {
        NTMS_GUID id{};
        std::int32_t index = -1;
        std::int32_t side = -1;
        std::uint8_t list = 0; // the index of its list (kRecordKinds)
        std::uint8_t type = 0; // the object's type (NTMS_DRIVE, ...); 0: an empty entry

        bool used() const { return type != 0; }
        checked::Place place() const
        {
            checked::Place where = checked::Place{}.at(kRecordKinds[list], index);
            return side < 0 ? where : where.at("sides", side);
        }
    };
    void reserve(size_t ids)
    {
        size_t size = 64;
        while (size < ids + ids / 3)
            size *= 2;
        if (size > size_) rehash(size);
    }

    // The definition already there for the id, or null once this one is kept.
    const Definition* define(const Definition& definition)
    {
        if (4 * (used_ + 1) > 3 * size_) rehash(size_ == 0 ? 64 : 2 * size_);
        Definition& entry = slot(definition.id);
        if (entry.used()) return &entry;
        entry = definition;
        ++used_;
        if (longRun_) {
            longRun_ = false;
            mixed_ = true;
            rehash(size_);
        }
        return nullptr;
    }

    const Definition* find(const NTMS_GUID& id) const
    {
        if (size_ == 0) return nullptr;
        const Definition& entry = const_cast<DefinedIds*>(this)->slot(id);
        return entry.used() ? &entry : nullptr;
    }

    // The same for an id that is mostly not there, looked for within a
    // short run of the table only: false when the run is longer and the
    // answer not known.  (Ids made one after another fill the table in one
    // run, and an id of another table may start its look in the middle.)
    bool findNear(const NTMS_GUID& id, const Definition*& found) const
    {
        found = nullptr;
        if (size_ == 0) return true;
        size_t mask = size_ - 1;
        size_t at = start(id) & mask;
        for (size_t probes = 0; probes <= kLongRun; ++probes, at = (at + 1) & mask) {
            if (!table_.get()[at].used()) return true;
            if (IdEqual{}(table_.get()[at].id, id)) {
                found = &table_.get()[at];
                return true;
            }
        }
        return false;
    }

    size_t size() const { return used_; }

    template <class Visit> void each(Visit visit) const
    {
        for (size_t at = 0; at < size_; ++at)
            if (table_.get()[at].used()) visit(table_.get()[at]);
    }

  private:
    Definition& slot(const NTMS_GUID& id)
    {
        Definition* table = table_.get();
        size_t mask = size_ - 1;
        size_t at = start(id) & mask;
        for (size_t probes = 0; table[at].used() && !IdEqual{}(table[at].id, id); ++probes) {
            at = (at + 1) & mask;
            if (probes == kLongRun && !mixed_) longRun_ = true;
        }
        return table[at];
    }

    size_t start(const NTMS_GUID& id) const
    {
        std::uint64_t hash = IdHash{}(id);
        if (mixed_) return static_cast<size_t>((hash * 0x9E3779B97F4A7C15ull) >> 17);
        // The stand-in's ids differ in their first field, a counter unique
        // across all types: the counter picks the entry, so that ids made
        // one after another sit side by side (a large world is read in the
        // order its ids were made, each entry next to the last) and never
        // collide; the rest of the id moves the run.  Ids that share their
        // first field make long runs: then every id is hashed whole.
        std::uint64_t rest = 0;
        std::memcpy(&rest, id.Data4, sizeof rest);
        rest ^= id.Data2;
        return static_cast<size_t>(id.Data1 + ((rest * 0x9E3779B97F4A7C15ull) >> 40));
    }

    void rehash(size_t size)
    {
        Table old = std::move(table_);
        size_t oldSize = size_;
        table_.reset(static_cast<Definition*>(std::calloc(size, sizeof(Definition))));
        if (!table_) throw std::bad_alloc();
        size_ = size;
        for (size_t at = 0; at < oldSize; ++at)
            if (old.get()[at].used()) slot(old.get()[at].id) = old.get()[at];
    }

    struct Free {
        void operator()(Definition* table) const { std::free(table); }
    };
    using Table = std::unique_ptr<Definition, Free>;
    static constexpr size_t kLongRun = 64;
    Table table_;     // zeroed entries, a power of two of them, at most three quarters used
    size_t size_ = 0; // entries
    size_t used_ = 0;
    bool mixed_ = false;   // every id hashed whole
    bool longRun_ = false; // a probe ran long: time to hash whole
};

} // namespace rsmsim::detail

#endif
