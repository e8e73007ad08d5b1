// Adding calls up into the figures of a trace.
#include "trace_summary.h"

#include <cmath>

namespace rsmhost::trace {

// Walks the durations in ascending order until the running count reaches the rank. With one call
// of 10 ms, two of 20 and one of 90, p 50 gives rank 2; the count goes 1, then 3, so the answer is
// 20.
Millis Durations::percentile(double p) const
{
    if (total_ == 0) return 0;
    auto rank = static_cast<std::uint64_t>(std::ceil(p / 100.0 * static_cast<double>(total_)));
    // Ranks start at 1, so a p of 0 asks for the smallest duration.
    if (rank == 0) rank = 1;
    std::uint64_t seen = 0;
    for (const auto& [ms, count] : counts_) {
        seen += count;
        if (seen >= rank) return ms;
    }
    // Reached only when the rank exceeds the total, as with a p above 100.
    return max();
}

namespace {

// Three attempts add one call, one retried call and two retries. The call's waits of both kinds
// share one list, so kind picks those that belong to these stats.
void addRetries(RetryStats& stats, int attempts, const std::vector<Wait>& waits, Wait::Kind kind)
{
    // Without this return, attempts - 1 would be -1 and wrap to a huge unsigned count.
    if (attempts == 0) return;
    ++stats.calls;
    if (attempts > 1) ++stats.retriedCalls;
    stats.retries += static_cast<std::uint64_t>(attempts - 1);
    for (const Wait& wait : waits)
        if (wait.kind == kind) stats.waits.add(wait.ms);
}

nlohmann::ordered_json retryJson(const RetryStats& stats)
{
    // The list of key and value pairs becomes a JSON object, and ordered_json keeps the keys in
    // the order written here.
    return {
        {"calls", stats.calls},         {"retriedCalls", stats.retriedCalls},      {"retries", stats.retries},
        {"waits", stats.waits.count()}, {"waitP50Ms", stats.waits.percentile(50)}, {"waitMaxMs", stats.waits.max()}};
}

void printRetries(std::FILE* out, const char* what, const RetryStats& stats)
{
    // The casts make the arguments match %llu and %lld on platforms where the 64-bit types are
    // long rather than long long.
    std::fprintf(out, "  %-14s %llu calls, %llu retried (%llu retries); waits: %llu, p50 %lld ms, max %lld ms\n", what,
                 static_cast<unsigned long long>(stats.calls), static_cast<unsigned long long>(stats.retriedCalls),
                 static_cast<unsigned long long>(stats.retries), static_cast<unsigned long long>(stats.waits.count()),
                 static_cast<long long>(stats.waits.percentile(50)), static_cast<long long>(stats.waits.max()));
}

} // namespace

void Summary::add(const Call& call)
{
    ++calls_;
    failed_ += call.failed;
    // The first call of an entry point creates its zeroed stats here, so entries_ holds only names
    // that were seen.
    EntryStats& entry = entries_[call.entry];
    ++entry.calls;
    entry.failed += call.failed;
    entry.durations.add(call.duration());
    // Steps of other kinds carry no RSM result for this table. One call may add several results,
    // so these counts need not sum to the number of calls.
    for (const Step& step : call.steps)
        if (step.kind == Step::Kind::Rsm) ++results_[std::string(step.op)][step.rc];
    // A call that never tried to open or release a session leaves the matching stats untouched.
    addRetries(sessionOpens_, call.sessionOpenAttempts, call.waits, Wait::Kind::SessionOpen);
    addRetries(releases_, call.releaseAttempts, call.waits, Wait::Kind::Release);
}

void Summary::print(std::FILE* out) const
{
    std::fprintf(out, "Entry points (%llu calls, %llu failed)\n", static_cast<unsigned long long>(calls_),
                 static_cast<unsigned long long>(failed_));
    std::fprintf(out, "  %-24s %8s %8s %9s %9s %9s\n", "ENTRY POINT", "CALLS", "FAILED", "P50 MS", "P99 MS", "MAX MS");
    for (const auto& [name, stats] : entries_)
        std::fprintf(
            out, "  %-24s %8llu %8llu %9lld %9lld %9lld\n", name.c_str(), static_cast<unsigned long long>(stats.calls),
            static_cast<unsigned long long>(stats.failed), static_cast<long long>(stats.durations.percentile(50)),
            static_cast<long long>(stats.durations.percentile(99)), static_cast<long long>(stats.durations.max()));
    std::fprintf(out, "\nRSM operations: results\n");
    for (const auto& [op, histogram] : results_) {
        std::string line;
        // The map sorts by number, so a line reads from the lowest rc to the highest.
        for (const auto& [rc, count] : histogram)
            line += "  rc " + std::to_string(rc) + ": " + std::to_string(count);
        std::fprintf(out, "  %-28s%s\n", op.c_str(), line.c_str());
    }
    std::fprintf(out, "\nRetries\n");
    printRetries(out, "session open", sessionOpens_);
    printRetries(out, "release", releases_);
}

nlohmann::ordered_json Summary::json() const
{
    nlohmann::ordered_json doc;
    doc["calls"] = calls_;
    doc["failed"] = failed_;
    // Made an object explicitly: a default value is null, and a trace without calls would then
    // write null instead of {}.
    nlohmann::ordered_json entries = nlohmann::ordered_json::object();
    for (const auto& [name, stats] : entries_)
        entries[name] = {{"calls", stats.calls},
                         {"failed", stats.failed},
                         {"p50Ms", stats.durations.percentile(50)},
                         {"p99Ms", stats.durations.percentile(99)},
                         {"maxMs", stats.durations.max()}};
    doc["entryPoints"] = entries;
    nlohmann::ordered_json ops = nlohmann::ordered_json::object();
    for (const auto& [op, histogram] : results_) {
        nlohmann::ordered_json counts = nlohmann::ordered_json::object();
        for (const auto& [rc, count] : histogram)
            counts[std::to_string(rc)] = count;
        ops[op] = counts;
    }
    doc["rsmResults"] = ops;
    doc["sessionOpens"] = retryJson(sessionOpens_);
    doc["releases"] = retryJson(releases_);
    return doc;
}

} // namespace rsmhost::trace
