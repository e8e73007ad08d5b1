// Internal to the stand-in: the records of a world file handed from the
// thread that reads its text to the loader, in batches of their bytes in
// the compact record form, a few in flight at a time.
#pragma once

#if RSMSIM_WORLD_JSON

#include "form/world_json.h"

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace rsmsim::detail {

// Records laid out one after another; the first batch also carries the
// header and the number of records of each kind.
struct RecordBatch {
    std::optional<WorldJson> header;
    std::array<size_t, kRecordKindCount> counts{};
    std::vector<std::uint8_t> bytes;
    std::vector<std::pair<int, size_t>> records; // the kind and size of each
};

// A few batches in flight between the two threads; the loader's emptied
// batches go back to the reader, so that their memory stays on one side.
class RecordHandover {
  public:
    static constexpr size_t kBatchBytes = 1 << 20;

    // The reader's side: a batch to fill, and the filled one handed on
    // once there is room.  False once the loader has given up.
    RecordBatch spare()
    {
        std::lock_guard<std::mutex> hold(mutex_);
        if (spares_.empty()) return RecordBatch{};
        RecordBatch batch = std::move(spares_.back());
        spares_.pop_back();
        return batch;
    }
    bool put(RecordBatch batch)
    {
        std::unique_lock<std::mutex> hold(mutex_);
        changed_.wait(hold, [&] { return full_.size() < kInFlight || gaveUp_; });
        if (gaveUp_) return false;
        full_.push_back(std::move(batch));
        changed_.notify_all();
        return true;
    }
    void finish(bool read)
    {
        std::lock_guard<std::mutex> hold(mutex_);
        finished_ = true;
        read_ = read;
        changed_.notify_all();
    }

    // The loader's side: the next batch, or nothing once the reader is
    // done; read() then tells whether it read the whole text.
    bool take(RecordBatch& batch)
    {
        std::unique_lock<std::mutex> hold(mutex_);
        changed_.wait(hold, [&] { return !full_.empty() || finished_; });
        if (full_.empty()) return false;
        batch = std::move(full_.front());
        full_.pop_front();
        changed_.notify_all();
        return true;
    }
    void giveBack(RecordBatch batch)
    {
        batch.header.reset();
        batch.bytes.clear();
        batch.records.clear();
        std::lock_guard<std::mutex> hold(mutex_);
        spares_.push_back(std::move(batch));
    }
    void giveUp()
    {
        std::lock_guard<std::mutex> hold(mutex_);
        gaveUp_ = true;
        changed_.notify_all();
    }
    bool read()
    {
        std::lock_guard<std::mutex> hold(mutex_);
        return read_;
    }

  private:
    static constexpr size_t kInFlight = 4;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<RecordBatch> full_;
    std::vector<RecordBatch> spares_;
    bool finished_ = false, read_ = false, gaveUp_ = false;
};

} // namespace rsmsim::detail

#endif
