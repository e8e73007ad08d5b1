// The pools' media indexes built beside a load (pool_indexes.h).
#include "model/pool_indexes.h"

#include <algorithm>

namespace rsmsim::detail {

namespace {

// Cartridges are handed to the thread in batches, so that the lock is taken
// once for many.
constexpr size_t kBatch = 1024;

} // namespace

// The thread starts in the body, once the lock, the condition and the lists it uses are
// constructed. It holds this object's address, so the builder has to stay in place.
PoolIndexBuilder::PoolIndexBuilder(bool onThread) : onThread_(onThread)
{
    if (onThread_) thread_ = std::thread([this] { run(); });
}

// Covers a builder dropped without install: destroying a std::thread that is still joinable would
// terminate the program.
PoolIndexBuilder::~PoolIndexBuilder() { finish(); }

void PoolIndexBuilder::add(const PhysicalMediaState* medium)
{
    pending_.push_back(medium);
    // A partial batch stays in pending_ until install. Of 2500 cartridges, two batches of 1024 go
    // to the thread and 452 are left over.
    if (!onThread_ || pending_.size() < kBatch) return;
    {
        std::lock_guard<std::mutex> hold(lock_);
        handed_.push_back(std::move(pending_));
    }
    changed_.notify_one();
    pending_ = {};
    pending_.reserve(kBatch);
}

void PoolIndexBuilder::run()
{
    for (;;) {
        std::vector<std::vector<const PhysicalMediaState*>> batches;
        {
            std::unique_lock<std::mutex> hold(lock_);
            // The condition is tested under the lock, so a notification sent before the wait began
            // is not missed and a spurious wake-up does no harm.
            changed_.wait(hold, [&] { return ended_ || !handed_.empty(); });
            // Ends only when the queue is empty, so batches handed over before ended_ was set are
            // still filed.
            if (handed_.empty()) return;
            // Takes the whole queue at once and files it after the lock is released, so add need
            // not wait for the filing.
            batches.swap(handed_);
        }
        for (const auto& batch : batches)
            file(batch);
    }
}

void PoolIndexBuilder::finish()
{
    // Makes a second call harmless, as when the destructor follows install, and covers a builder
    // without a thread.
    if (!thread_.joinable()) return;
    {
        std::lock_guard<std::mutex> hold(lock_);
        ended_ = true;
    }
    changed_.notify_one();
    thread_.join();
}

// Runs on the thread, or in install after the join, never on both at once; that is why indexes_
// and last_ need no lock.
void PoolIndexBuilder::file(const std::vector<const PhysicalMediaState*>& media)
{
    for (const PhysicalMediaState* medium : media) {
        if (!last_ || !same(lastPool_, medium->pool)) {
            last_ = &indexes_[medium->pool];
            lastPool_ = medium->pool;
        }
        Index& index = *last_;
        // Cartridges mostly come in the order of their places: those go to
        // the end at once.
        auto hint = index.media.empty() || index.media.rbegin()->first < medium->poolSeq
                        ? index.media.end()
                        : index.media.lower_bound(medium->poolSeq);
        // For places 5, 9, 7, the first two go to the end; for 7, lower_bound finds 9 and the
        // entry goes just before it.
        index.media.emplace_hint(hint, medium->poolSeq, PoolMember{medium->common.id, medium->sides});
        auto free = index.unallocated.empty() || *index.unallocated.rbegin() < medium->poolSeq
                        ? index.unallocated.end()
                        : index.unallocated.lower_bound(medium->poolSeq);
        index.unallocated.insert(free, medium->poolSeq);
        index.sideCount += static_cast<DWORD>(medium->sides.size());
    }
}

void PoolIndexBuilder::install(World& w)
{
    finish();
    // The leftover partial batch, or every cartridge when there is no thread. It must follow
    // finish, since both write indexes_.
    file(pending_);
    pending_.clear();
    // Clears every pool, because one without cartridges has no index below to overwrite its old
    // contents.
    for (auto& [id, pool] : w.pools) {
        pool.media.clear();
        pool.unallocated.clear();
        pool.sideCount = 0;
        pool.logicalMediaCount = 0;
    }
    for (auto& [poolId, index] : indexes_)
        if (PoolState* pool = find(w.pools, poolId)) {
            pool->media = std::move(index.media);
            pool->unallocated = std::move(index.unallocated);
            pool->sideCount = index.sideCount;
        }
    indexes_.clear();
    last_ = nullptr;
    // The cartridges that hold a logical media: out of their pools' free
    // media, their logical media counted.
    std::vector<NTMS_GUID> holding;
    holding.reserve(w.logicalMedia.size());
    for (const auto& [id, media] : w.logicalMedia)
        if (const PartitionState* side = media.sides.empty() ? nullptr : find(w.partitions, media.sides.front()))
            holding.push_back(side->physicalMedia);
    auto before = [](const NTMS_GUID& a, const NTMS_GUID& b) { return std::memcmp(&a, &b, sizeof a) < 0; };
    // std::unique drops only equal neighbours, hence the sort. A cartridge with two logical media
    // is listed twice here, and its logicalMediaOf would otherwise be added twice.
    std::sort(holding.begin(), holding.end(), before);
    holding.erase(std::unique(holding.begin(), holding.end(), [](const auto& a, const auto& b) { return same(a, b); }),
                  holding.end());
    for (const auto& id : holding) {
        const PhysicalMediaState* medium = find(w.physicalMedia, id);
        PoolState* pool = medium ? find(w.pools, medium->pool) : nullptr;
        if (!pool || !pool->media.count(medium->poolSeq)) continue;
        // file entered every cartridge as unallocated; one with a side in use is taken out again
        // here.
        if (!allSidesUnallocated(*medium)) pool->unallocated.erase(medium->poolSeq);
        pool->logicalMediaCount += logicalMediaOf(*medium);
    }
}

} // namespace rsmsim::detail
