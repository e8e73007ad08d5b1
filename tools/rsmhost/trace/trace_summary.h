// The figures of a trace: per entry point the calls, the failed calls and
// their durations; per RSM operation how often each result came; and the
// retried session opens and releases with the waits between attempts.
#pragma once

#include "trace_calls.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>

namespace rsmhost::trace {

// Durations as a count per millisecond value: exact percentiles in memory
// that grows with the number of distinct durations, not of calls.
class Durations {
  public:
    void add(Millis ms)
    {
        ++counts_[ms];
        ++total_;
    }
    std::uint64_t count() const { return total_; }
    // Nearest rank: the smallest duration that at least p percent of the
    // calls do not exceed.  0 when there are none.
    Millis percentile(double p) const;
    Millis max() const { return counts_.empty() ? 0 : counts_.rbegin()->first; }

  private:
    std::map<Millis, std::uint64_t> counts_;
    std::uint64_t total_ = 0;
};

struct RetryStats {
    std::uint64_t calls = 0;        // calls that made at least one attempt
    std::uint64_t retriedCalls = 0; // calls that made more than one
    std::uint64_t retries = 0;      // attempts after the first
    Durations waits;                // the pauses between attempts
};

class Summary {
  public:
    void add(const Call& call);

    struct EntryStats {
        std::uint64_t calls = 0;
        std::uint64_t failed = 0;
        Durations durations;
    };
    const std::map<std::string, EntryStats>& entries() const { return entries_; }
    // RSM operation -> result -> how often.
    const std::map<std::string, std::map<int, std::uint64_t>>& results() const { return results_; }
    const RetryStats& sessionOpens() const { return sessionOpens_; }
    const RetryStats& releases() const { return releases_; }
    std::uint64_t calls() const { return calls_; }
    std::uint64_t failed() const { return failed_; }

    void print(std::FILE* out) const;
    nlohmann::ordered_json json() const;

  private:
    std::map<std::string, EntryStats> entries_;
    std::map<std::string, std::map<int, std::uint64_t>> results_;
    RetryStats sessionOpens_;
    RetryStats releases_;
    std::uint64_t calls_ = 0;
    std::uint64_t failed_ = 0;
};

} // namespace rsmhost::trace
