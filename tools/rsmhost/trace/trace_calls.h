// Grouping trace lines into calls of the library's entry points.  Lines of
// one thread are in order; lines of several threads and processes
// interleave, so each thread (keyed by its id, which the line carries) has
// a call of its own open at a time.  A call runs from the line that starts
// it to the last line before the thread's next call starts; the texts that
// start calls are those the library writes first in each entry point, and
// the internal routines (the lookup, the walks, the pool helpers) nest
// inside the call from their "Entering" line to their "Fn=..., rc=" line.
#pragma once

#include "trace_line.h"
#include "trace_message.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace rsmhost::trace {

// One step of a call: an RSM operation and its result, or the result of an
// internal routine.
struct Step {
    enum class Kind : std::uint8_t {
        Rsm,     // "Fn=GetNtmsObjectInformation, rc=0" and the like
        Routine, // "Fn=rsmGetIDsFromVolser, rc=187": a code of the library's
    };
    Kind kind = Kind::Rsm;
    std::uint8_t depth = 0; // how many internal routines it runs inside
    std::string_view op;    // interned: lives as long as the process
    int rc = 0;
    Millis time = 0;
    int attempt = -1;                // the attempt of a retried open or release
    std::optional<long long> count;  // the number an enumeration reports
    std::optional<unsigned> session; // the session an open handed out
    bool failed() const { return rc != 0; }
};

// A pause between two attempts of a session open or of a release.
struct Wait {
    enum class Kind : std::uint8_t { SessionOpen, Release };
    Kind kind;
    Millis ms;
};

struct Call {
    std::string entry; // the entry point; "?" when the trace begins inside a call
    std::uint32_t thread = 0;
    Millis start = 0;
    Millis end = 0;
    size_t file = 0;        // index of the file among those read
    std::uint64_t line = 0; // line number of the first line in its file
    std::uint64_t lines = 0;
    std::optional<unsigned> session;
    std::optional<std::string> volume;
    std::optional<int> result; // the entry point's code, where the trace shows it
    bool failed = false;
    bool cut = false; // the file ended inside the call's last line
    std::vector<Step> steps;
    std::uint64_t stepsLeftOut = 0; // beyond the steps kept for one call
    int sessionOpenAttempts = 0;
    int releaseAttempts = 0;
    std::vector<Wait> waits;

    Millis duration() const { return end - start; }
};

// The entry points of the library that the trace can show.
bool isEntryPoint(std::string_view name);

class Grouper {
  public:
    using CallSink = std::function<void(Call&&)>;
    explicit Grouper(CallSink sink) : sink_(std::move(sink)) {}

    // One readable line; cut marks a last line that had no newline.
    void line(const Line& line, size_t file, std::uint64_t number, bool cut = false);
    // The same, its message already read (readMessage(line.message)).
    void line(const Line& line, const Message& message, size_t file, std::uint64_t number, bool cut = false);
    // Ends every open call (at the end of a file).
    void flush();

    // How many steps one call keeps; later ones are only counted.
    static constexpr size_t kMaxSteps = 4096;

  private:
    enum class Prev : std::uint8_t {
        Other,
        EnteringDeleteOrQuery,
        PoolOpenedInLibInitialize,
        MediaTypeGuid,
        ScratchGiveBackGuid,
        TraceEnabled,
        TraceDisabled,
        SessionOpenFailed,
        ReleaseBusy,
    };
    struct Thread {
        std::optional<Call> call;
        std::vector<std::string_view> routines; // the internal routines now running
        Prev prev = Prev::Other;
        Millis lastTime = 0;
        Millis pauseFrom = 0;
        bool sessionFromOpen = false;
    };

    void start(Thread& thread, std::string_view entry, const Line& line, size_t file, std::uint64_t number);
    void finish(Thread& thread);
    void addStep(Thread& thread, Step step);

    Thread& threadOf(std::uint32_t id);

    // Room for the steps most calls make, taken at once.
    static constexpr size_t kStepsAtFirst = 8;

    CallSink sink_;
    std::unordered_map<std::uint32_t, Thread> threads_;
    struct Recent {
        std::uint32_t id = 0;
        Thread* thread = nullptr; // threads_'s nodes stay where they are
    };
    std::array<Recent, 64> recent_{};
};

// Fills the call's result and failed flag from its steps (trace_outcome.cpp).
void decideOutcome(Call& call);

} // namespace rsmhost::trace
