// The pieces of a file carried through their stages by several threads;
// the stages that go in turn are passed in the order the pieces were read.
#include "trace_batches.h"

#include "trace_pieces.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

namespace rsmhost::trace {

namespace {

// Lets the pieces numbered 0, 1, 2, ... through one at a time, in order.
class Turns {
  public:
    void wait(std::uint64_t piece)
    {
        std::unique_lock<std::mutex> hold(lock_);
        changed_.wait(hold, [&] { return next_ == piece; });
    }
    void pass()
    {
        {
            std::lock_guard<std::mutex> hold(lock_);
            ++next_;
        }
        changed_.notify_all();
    }

  private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::uint64_t next_ = 0;
};

class FileInPieces {
  public:
    FileInPieces(int fd, size_t file, const BatchStages& stages, ReadTotals& totals)
        : source_(fd), file_(file), stages_(stages), totals_(totals), bytesBefore_(totals.bytes),
          grouper_([this](Call&& call) { grouping_->events.emplace_back(std::move(call)); })
    {
    }

    // False with error set when the file could not be read to its end;
    // what was read before is handed on all the same.
    bool read(unsigned threads, std::string& error)
    {
        std::vector<std::thread> others;
        for (unsigned i = 1; i < threads; ++i) {
            try {
                others.emplace_back([this] { carryPieces(); });
            } catch (const std::system_error&) {
                break; // fewer threads read it: the output is the same
            }
        }
        carryPieces();
        for (std::thread& other : others)
            other.join();
        // The calls still open end with the file.
        Batch last;
        last.bytesRead = totals_.bytes;
        grouping_ = &last;
        grouper_.flush();
        stages_.shape(last);
        stages_.take(last);
        if (readErrno_ == 0) return true;
        error = std::strerror(readErrno_);
        return false;
    }

  private:
    void carryPieces()
    {
        Piece piece;
        std::vector<SplitLine> lines;
        Batch batch;
        for (;;) {
            std::uint64_t ticket = 0;
            {
                std::lock_guard<std::mutex> hold(readLock_);
                if (ended_ || !readPiece(piece)) return;
                ticket = tickets_++;
                batch.bytesRead = totals_.bytes;
            }
            splitPiece(piece, lines);

            grouped_.wait(ticket);
            grouping_ = &batch;
            for (const SplitLine& line : lines)
                takeLine(line, file_, number_, grouper_, unreadable_, totals_);
            grouped_.pass();

            stages_.shape(batch);
            taken_.wait(ticket);
            stages_.take(batch);
            taken_.pass();
            batch.events.clear();
            batch.text.clear();
        }
    }

    // Under readLock_: the next piece, or false at the end (ended_ set).
    bool readPiece(Piece& piece)
    {
        PieceSource::Got got = source_.next(piece);
        totals_.bytes = bytesBefore_ + source_.bytes();
        if (got == PieceSource::Got::Piece) return true;
        ended_ = true;
        if (got == PieceSource::Got::Failed) {
            readErrno_ = errno;
            return false;
        }
        return source_.cutLine(piece);
    }

    // Read in turn, under readLock_.
    std::mutex readLock_;
    PieceSource source_;
    bool ended_ = false;
    int readErrno_ = 0;
    std::uint64_t tickets_ = 0;

    const size_t file_;
    const BatchStages& stages_;
    ReadTotals& totals_; // bytes under readLock_, the rest by the grouping turn
    const std::uint64_t bytesBefore_;

    // Grouped in turn.
    Turns grouped_;
    Grouper grouper_;
    Batch* grouping_ = nullptr;
    std::uint64_t number_ = 0;
    const UnreadableSink unreadable_ = [this](const Unreadable& line) { grouping_->events.emplace_back(line); };

    Turns taken_;
};

// Following one file: each call and each unreadable line handed on as it
// comes, a batch of its own.
bool followInBatches(const std::string& path, size_t file, const BatchStages& stages, ReadTotals& totals,
                     std::string& error, const std::function<bool()>& follow)
{
    Batch batch;
    auto handOn = [&] {
        batch.bytesRead = totals.bytes;
        stages.shape(batch);
        stages.take(batch);
        batch.events.clear();
        batch.text.clear();
    };
    Grouper grouper([&](Call&& call) {
        batch.events.emplace_back(std::move(call));
        handOn();
    });
    auto unreadable = [&](const Unreadable& line) {
        batch.events.emplace_back(line);
        handOn();
    };
    return readTrace(path, file, grouper, unreadable, totals, error, follow);
}

} // namespace

unsigned defaultReadThreads() { return std::clamp(std::thread::hardware_concurrency(), 1u, 4u); }

bool readInBatches(const std::vector<std::string>& files, const BatchStages& stages, ReadTotals& totals,
                   unsigned threads, const std::function<void(const std::string&)>& failed,
                   const std::function<bool()>& follow)
{
    bool allRead = true;
    for (size_t i = 0; i < files.size(); ++i) {
        std::string error;
        bool read = false;
        if (follow) {
            read = followInBatches(files[i], i, stages, totals, error, follow);
        } else {
            TraceFile in(files[i], error);
            if (in.fd() >= 0) {
                totals.cutLastLine = false;
                FileInPieces pieces(in.fd(), i, stages, totals);
                read = pieces.read(std::max(threads, 1u), error);
                if (!read) error = files[i] + ": " + error;
            }
        }
        if (!read) {
            failed(error);
            allRead = false;
        }
    }
    return allRead;
}

} // namespace rsmhost::trace
