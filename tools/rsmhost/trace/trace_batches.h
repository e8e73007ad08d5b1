// Reading trace files on several threads.  The file is cut into pieces of
// whole lines; each thread carries one piece at a time through five
// stages: reading it (in turn), splitting and parsing its lines (at once
// with the other threads), grouping them into calls (in turn, one Grouper
// for the file), shaping what they gave (at once: the output's text) and
// taking it (in turn: counting and writing).  So what comes out is exactly
// what one line after another would give, in the same order, and memory
// holds only the pieces the threads carry.
#pragma once

#include "trace_reader.h"

#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

namespace rsmhost::trace {

// The calls that ended and the unreadable lines met in one piece, in the
// order of the lines.
struct Batch {
    std::vector<std::variant<Call, Unreadable>> events;
    std::uint64_t bytesRead = 0; // of all files, when the piece had been read
    std::string text;            // the stages' own: what the output makes of the events
};

struct BatchStages {
    std::function<void(Batch&)> shape; // on any thread, several batches at once
    std::function<void(Batch&)> take;  // one batch at a time, in the order of the lines
};

// How many threads read when the caller does not say: the threads beyond
// four gain little, as grouping goes one piece at a time.
unsigned defaultReadThreads();

// Reads each file in turn (the file'th of them) through the stages.  A file
// that cannot be opened or read is reported to failed and the others are
// read; false when that happened.  With follow, the one file is read one
// line after another instead, each event its own batch, and follow is
// called at the end of the file as readTrace does.
bool readInBatches(const std::vector<std::string>& files, const BatchStages& stages, ReadTotals& totals,
                   unsigned threads, const std::function<void(const std::string&)>& failed,
                   const std::function<bool()>& follow = nullptr);

} // namespace rsmhost::trace
