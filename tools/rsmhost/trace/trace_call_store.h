// The calls that the timeline picture draws, kept between the pass that
// plans the picture and the one that draws it, so that the trace is read
// and grouped once.  Each call is kept in a compact form with only what
// the picture shows (its thread, times, entry point, outcome, session,
// volume and the times of its RSM operations); beyond a bounded buffer the
// records go to an unnamed temporary file, so memory stays flat whatever
// the trace's length.
#pragma once

#include "trace_calls.h"

#include <cstdio>
#include <functional>
#include <string>

namespace rsmhost::trace {

class CallStore {
  public:
    explicit CallStore(size_t bufferBytes = kBufferBytes) : limit_(bufferBytes) {}
    ~CallStore();
    CallStore(const CallStore&) = delete;
    CallStore& operator=(const CallStore&) = delete;

    // False once a record could not be kept (the temporary file could not
    // be made or written): the caller then reads the trace again.
    bool add(const Call& call);
    // Hands each call back in the order added, with the fields kept; false
    // when the temporary file cannot be read back.
    bool replay(const std::function<void(const Call&)>& draw);

    bool spilled() const { return spill_ != nullptr; }
    bool usable() const { return usable_; }

    static constexpr size_t kBufferBytes = 1 << 20;

  private:
    bool spill();
    bool replayBytes(const char* bytes, size_t size, const std::function<void(const Call&)>& draw, size_t& used);

    std::string buffer_;
    size_t limit_;
    std::FILE* spill_ = nullptr;
    bool usable_ = true;
};

} // namespace rsmhost::trace
