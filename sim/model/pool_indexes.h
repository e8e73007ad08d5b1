// Internal to the stand-in: the pools' media indexes of a world being read
// in, built beside the read instead of after it.  The loader hands over each
// cartridge once it is in its map (where it never moves again); a thread of
// its own files it under its pool, in the order of its place there, as if
// none of its sides were allocated.  Once the whole world is read and its
// logical media are known, install puts the indexes into the pools and
// settles the cartridges that hold a logical media: the same indexes that
// rebuildPoolIndexes() computes, made while the rest of the world is read.
#pragma once

#include "model/model.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace rsmsim::detail {

class PoolIndexBuilder {
  public:
    // On a thread of its own, or (for a small world) at install.
    explicit PoolIndexBuilder(bool onThread = false);
    ~PoolIndexBuilder();
    PoolIndexBuilder(const PoolIndexBuilder&) = delete;
    PoolIndexBuilder& operator=(const PoolIndexBuilder&) = delete;

    // The next cartridge of the world; it must stay where it is, unchanged
    // but for its partitions, until install.
    void add(const PhysicalMediaState* medium);

    // Every pool's index, count of sides and of logical media, in the world
    // that holds the cartridges handed over (moved there whole since), its
    // logical media linked to their sides.
    void install(World& w);

  private:
    struct Index {
        std::map<std::uint64_t, PoolMember> media;
        std::set<std::uint64_t> unallocated;
        DWORD sideCount = 0;
    };
    void file(const std::vector<const PhysicalMediaState*>& media);
    void run();
    void finish();

    bool onThread_;
    std::vector<const PhysicalMediaState*> pending_; // not yet handed to the thread
    IdMap<Index> indexes_;                           // by pool
    Index* last_ = nullptr;
    NTMS_GUID lastPool_{};

    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::vector<const PhysicalMediaState*>> handed_;
    bool ended_ = false;
    std::thread thread_;
};

} // namespace rsmsim::detail
