// `rsmhost trace FILE...`: the filters, the calls as text, JSON or JSON
// lines, the summary and the timeline picture, over the trace reader.
//
//   Filter                      --thread, --entry, --since, --until, --failed
//   printCall, callJson         one call as text or as JSON
//   runTrace                    the files read, the outputs written
#include "commands/trace_command.h"

#include "commands/run.h"
#include "cli/progress.h"
#include "world/text.h"
#include "trace/trace_batches.h"
#include "trace/trace_call_store.h"
#include "trace/trace_json.h"
#include "trace/trace_plan.h"
#include "trace/trace_reader.h"
#include "trace/trace_summary.h"
#include "trace/trace_svg.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <chrono>
#include <filesystem>
#include <map>
#include <thread>
#include <variant>

#include <unistd.h>

namespace rsmhost {

namespace {

using namespace rsmhost::trace;
using Json = nlohmann::ordered_json;

// How many unreadable lines the JSON document lists (all are counted).
constexpr size_t kListedUnreadable = 100;
// Beyond this many reading threads each would wait its turn to group.
constexpr DWORD kMostReadThreads = 64;

struct Filter {
    std::optional<std::uint32_t> thread;
    std::optional<std::string> entry;
    std::optional<Millis> since, until;
    bool failedOnly = false;

    bool admits(const Call& call) const
    {
        if (thread && call.thread != *thread) return false;
        if (entry && !sameText(*entry, call.entry)) return false;
        if (since && call.start < *since) return false;
        if (until && call.start > *until) return false;
        return !failedOnly || call.failed;
    }
};

enum class Format { Text, Document, Records };

std::string stepText(const Step& step)
{
    std::string text;
    if (step.kind == Step::Kind::Routine) {
        // A routine answers a code of the library's, a call RSM's result.
        text = "-> " + std::to_string(step.rc) + " " + codeMeaning(std::string(step.op), step.rc);
    } else if (step.op == "OpenNtmsSession" && step.session) {
        text = "session " + std::to_string(*step.session);
    } else {
        text = "rc " + namedResult(static_cast<DWORD>(step.rc));
    }
    if (step.count) text += ", count " + std::to_string(*step.count);
    if (step.attempt >= 0) text += " (attempt " + std::to_string(step.attempt + 1) + ")";
    return text;
}

// The steps as a reader follows them: a routine's line comes before the
// steps it ran, although the trace writes it when the routine returns.  A
// routine ran the deeper steps that came just before its line, back to the
// last step as shallow as itself: those that an earlier routine of its
// depth ran stay that routine's.
std::vector<const Step*> topDown(const std::vector<Step>& steps)
{
    std::vector<const Step*> ordered;
    ordered.reserve(steps.size());
    // Per depth, where the steps after the last one of that depth or less
    // (and those it ran) begin: the deeper ones a routine there takes.
    std::vector<size_t> deeperFrom;
    for (const Step& step : steps) {
        if (deeperFrom.size() <= step.depth)
            deeperFrom.resize(step.depth + 1, deeperFrom.empty() ? 0 : deeperFrom.back());
        size_t at = step.kind == Step::Kind::Routine ? deeperFrom[step.depth] : ordered.size();
        ordered.insert(ordered.begin() + static_cast<std::ptrdiff_t>(at), &step);
        for (size_t depth = step.depth; depth < deeperFrom.size(); ++depth)
            deeperFrom[depth] = ordered.size();
    }
    return ordered;
}

// Appends the call as the text listing shows it.
void appendCallText(std::string& out, const Call& call)
{
    out += timeText(call.start) + " [" + std::to_string(call.thread) + "] " + call.entry;
    if (call.session) out += "  session " + std::to_string(*call.session);
    if (call.volume) out += "  volume " + *call.volume;
    out += "  " + std::to_string(call.duration()) + " ms";
    if (call.result) out += "  -> " + std::to_string(*call.result) + " " + codeMeaning(call.entry, *call.result);
    if (call.failed) out += "  FAILED";
    if (call.cut) out += "  (its last line is cut)";
    out += '\n';
    for (const Step* at : topDown(call.steps)) {
        const Step& step = *at;
        out.append(2 + 2 * step.depth, ' ');
        out += step.failed() ? "! " : "  ";
        // The operation's name in a column of 26.
        out += step.op;
        if (step.op.size() < 26) out.append(26 - step.op.size(), ' ');
        out += ' ';
        out += stepText(step);
        out += '\n';
    }
    if (call.stepsLeftOut) out += "    ... " + std::to_string(call.stepsLeftOut) + " more steps\n";
    for (const Wait& wait : call.waits)
        out += "    waited " + std::to_string(wait.ms) + " ms before another " +
               (wait.kind == Wait::Kind::SessionOpen ? "session open" : "release") + " attempt\n";
}

Json unreadableJson(const Unreadable& line, const std::vector<std::string>& files)
{
    return {{"file", bytesToUtf8(files[line.file])}, {"line", line.line}, {"text", bytesToUtf8(line.text)}};
}

std::optional<Filter> filterOf(const Run& run, std::string& error)
{
    const Invocation& in = run.invocation;
    Filter filter;
    if (in.has("--thread")) filter.thread = static_cast<std::uint32_t>(*parseDword(in.options.at("--thread")));
    if (in.has("--entry")) filter.entry = in.options.at("--entry");
    for (const char* name : {"--since", "--until"}) {
        if (!in.has(name)) continue;
        std::optional<Millis> time = parseTime(in.options.at(name));
        if (!time) {
            error = std::string(name) + " takes a time as the trace writes it: YYYY-MM-DD[ HH:MM[:SS[.mmm]]]";
            return std::nullopt;
        }
        (std::string(name) == "--since" ? filter.since : filter.until) = time;
    }
    filter.failedOnly = in.has("--failed");
    return filter;
}

// --threads N, or as many as the machine gives (up to four).
std::optional<unsigned> readThreadsOf(const Run& run, std::string& error)
{
    const Invocation& in = run.invocation;
    if (!in.has("--threads")) return defaultReadThreads();
    DWORD threads = *parseDword(in.options.at("--threads"));
    if (threads < 1 || threads > kMostReadThreads) {
        error = "--threads takes 1 to " + std::to_string(kMostReadThreads);
        return std::nullopt;
    }
    return threads;
}

} // namespace

int runTrace(Run& run)
{
    const Invocation& in = run.invocation;
    std::string error;
    std::optional<Filter> filter = filterOf(run, error);
    std::optional<unsigned> threads = filter ? readThreadsOf(run, error) : std::nullopt;
    if (!filter || !threads) {
        complain(error);
        if (in.json && !in.has("--json-lines"))
            std::printf("%s\n", Json{{"command", "trace"},
                                     {"format", "rsmhost trace"},
                                     {"error", bytesToUtf8(error)},
                                     {"exitStatus", kExitUsage}}
                                    .dump()
                                    .c_str());
        return kExitUsage;
    }
    const std::vector<std::string>& files = in.args;
    if (in.has("--follow") && files.size() != 1) {
        complain("trace --follow follows one file");
        return kExitUsage;
    }
    const bool summaryOnly = in.has("--summary");
    const Format format = in.has("--json-lines") ? Format::Records : in.json ? Format::Document : Format::Text;

    Summary summary;
    std::uint64_t shown = 0;
    std::uint64_t shownFailed = 0;
    const bool picture = in.has("--svg");
    TimelinePlan plan; // for the picture: what it must know before it draws
    CallStore drawn;   // and the calls it draws, kept from the same pass
    std::vector<Json> listedUnreadable;
    bool firstCall = true;
    std::FILE* out = stdout;

    // The calls' file names as JSON strings, made once.
    std::vector<std::string> quotedFiles;
    for (const auto& file : files) {
        quotedFiles.emplace_back();
        appendJsonString(quotedFiles.back(), file);
    }
    if (format == Format::Document) {
        Json names = Json::array();
        for (const auto& file : files)
            names.push_back(bytesToUtf8(file));
        std::fprintf(out, "{\"command\": \"trace\", \"format\": \"rsmhost trace\", \"files\": %s",
                     names.dump().c_str());
        if (!summaryOnly) std::fprintf(out, ",\n\"calls\": [");
    }

    // A large trace read on a terminal says how far it is.
    std::uint64_t totalBytes = 0;
    for (const auto& file : files) {
        std::error_code failed;
        std::uintmax_t size = file == "-" ? 0 : std::filesystem::file_size(file, failed);
        if (!failed) totalBytes += size;
    }
    // Not over calls that stream to the same terminal.
    Progress progress("trace: reading",
                      !in.json && !in.quiet && !in.has("--follow") && (summaryOnly || ::isatty(STDOUT_FILENO) == 0));

    // A batch's calls that the filter admits and what the output makes of
    // them and of its unreadable lines: on the reading threads, several
    // batches at once.
    auto admitted = [&](Batch& batch) {
        std::erase_if(batch.events, [&](const auto& event) {
            const Call* call = std::get_if<Call>(&event);
            return call && !filter->admits(*call);
        });
    };
    auto shape = [&](Batch& batch) {
        admitted(batch);
        if (summaryOnly) return;
        bool firstInBatch = true;
        for (const auto& event : batch.events) {
            if (const Call* call = std::get_if<Call>(&event)) {
                switch (format) {
                case Format::Text:
                    appendCallText(batch.text, *call);
                    break;
                case Format::Document:
                    // The batch's first call is set apart where it is written.
                    if (!firstInBatch) batch.text += ",\n";
                    appendCallJson(batch.text, *call, quotedFiles[call->file]);
                    break;
                case Format::Records:
                    appendCallJson(batch.text, *call, quotedFiles[call->file], "call");
                    batch.text += '\n';
                    break;
                }
                firstInBatch = false;
                continue;
            }
            const Unreadable& line = std::get<Unreadable>(event);
            switch (format) {
            case Format::Text:
                // Shown as far as a NUL byte, as a C string would be.
                batch.text += files[line.file] + " line " + std::to_string(line.line) +
                              ": unreadable: " + std::string(line.text.c_str()) + "\n";
                break;
            case Format::Document:
                break; // listed in the document's tail
            case Format::Records: {
                Json record = unreadableJson(line, files);
                record["type"] = "unreadable";
                batch.text += record.dump() + "\n";
                break;
            }
            }
        }
    };
    // The figures, the picture's plan and the output, a batch at a time in
    // the order of the lines.
    auto take = [&](Batch& batch) {
        progress.update(batch.bytesRead, totalBytes);
        bool calls = false;
        for (const auto& event : batch.events) {
            if (const Call* call = std::get_if<Call>(&event)) {
                calls = true;
                if (picture) {
                    plan.add(*call);
                    drawn.add(*call);
                }
                ++shown;
                shownFailed += call->failed;
                if (summaryOnly) summary.add(*call);
            } else if (format == Format::Document && listedUnreadable.size() < kListedUnreadable) {
                listedUnreadable.push_back(unreadableJson(std::get<Unreadable>(event), files));
            }
        }
        if (format == Format::Document && calls && !summaryOnly) {
            std::fputs(firstCall ? "\n" : ",\n", out);
            firstCall = false;
        }
        std::fwrite(batch.text.data(), 1, batch.text.size(), out);
    };

    // --follow: as the file grows, its calls are written as they end.
    std::function<bool()> follow;
    if (in.has("--follow"))
        follow = [&] {
            std::fflush(out);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            return true;
        };
    ReadTotals totals;
    bool allRead = readInBatches(files, {shape, take}, totals, *threads, complain, follow);
    progress.update(totalBytes, totalBytes);
    bool pictureWritten = true;

    // The picture needs the time range, the threads and the gaps before
    // the first call is drawn: the calls kept from the pass above are drawn
    // now, or, should they not have been kept, a second pass draws them.
    std::optional<std::string> svgNote;
    if (picture && allRead) {
        std::optional<SvgTimeline> timeline(std::in_place, plan);
        auto draw = [&](const Call& call) { timeline->add(call); };
        if (!drawn.replay(draw)) {
            timeline.emplace(plan);
            ReadTotals again;
            auto drawBatch = [&](Batch& batch) {
                for (const auto& event : batch.events)
                    if (const Call* call = std::get_if<Call>(&event)) timeline->add(*call);
            };
            readInBatches(files, {admitted, drawBatch}, again, *threads, complain);
        }
        const std::string& path = in.options.at("--svg");
        std::ofstream svg(path, std::ios::binary | std::ios::trunc);
        svg << timeline->finish();
        svg.close();
        if (!svg) {
            complain("cannot write " + path);
            pictureWritten = false;
        } else {
            svgNote = path;
        }
    }

    const int status = !allRead ? kExitNotFound : !pictureWritten ? kExitWorldUnwritable : kExitSuccess;
    switch (format) {
    case Format::Text:
        if (summaryOnly) summary.print(out);
        std::fprintf(out, "%s%llu lines, %llu calls shown (%llu failed), %llu unreadable lines%s\n",
                     summaryOnly || shown ? "\n" : "", static_cast<unsigned long long>(totals.lines),
                     static_cast<unsigned long long>(shown), static_cast<unsigned long long>(shownFailed),
                     static_cast<unsigned long long>(totals.unreadable),
                     totals.cutLastLine ? "; the last line is cut" : "");
        if (svgNote) std::fprintf(out, "timeline written to %s\n", svgNote->c_str());
        break;
    case Format::Document: {
        if (!summaryOnly) std::fprintf(out, "\n]");
        Json tail = {{"lines", totals.lines},          {"callsShown", shown},
                     {"failedShown", shownFailed},     {"unreadableLines", totals.unreadable},
                     {"unreadable", listedUnreadable}, {"cutLastLine", totals.cutLastLine}};
        if (summaryOnly) tail["summary"] = summary.json();
        if (svgNote) tail["svg"] = bytesToUtf8(*svgNote);
        if (auto why = run.out.firstError()) tail["error"] = bytesToUtf8(*why);
        tail["exitStatus"] = status;
        std::string text = tail.dump();
        std::fprintf(out, ",\n%s\n", text.substr(1).c_str()); // the members, into the open document
        break;
    }
    case Format::Records: {
        if (summaryOnly) {
            Json record = summary.json();
            record["type"] = "summary";
            std::fprintf(out, "%s\n", record.dump().c_str());
        }
        Json end = {{"type", "end"},
                    {"lines", totals.lines},
                    {"callsShown", shown},
                    {"failedShown", shownFailed},
                    {"unreadableLines", totals.unreadable},
                    {"cutLastLine", totals.cutLastLine}};
        if (svgNote) end["svg"] = bytesToUtf8(*svgNote);
        std::fprintf(out, "%s\n", end.dump().c_str());
        break;
    }
    }
    return status;
}

} // namespace rsmhost
