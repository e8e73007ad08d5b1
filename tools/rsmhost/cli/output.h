// What rsmhost prints: a line per entry point call (its code, what the code
// means, the status record), the values a call produced, and with --json one
// JSON document for scripts instead.
#pragma once

#include "ravidevi.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace rsmhost {

// What a return code of the library means; rsmTerminate returns RSM's raw
// result instead of a code of the library's own.
std::string codeMeaning(const std::string& entry, int code);

// RSM's raw results by name: 4312 "object not found".  Empty for a result
// rsmhost has no name for.
std::string resultName(DWORD result);
// "4312 (object not found)", or the bare number.
std::string namedResult(DWORD result);

// A status record with every byte zero, to be handed to a call, so that the
// report can tell whether the call wrote it at all.
RsmStatus freshStatus();

class Output {
  public:
    // quiet: print only the command's main call, and the framing calls
    // (rsmSysInitialize, rsmLibInitialize, rsmTerminate) only when they
    // fail.  The last Output made is the one that complain() reports to.
    Output(std::string command, bool json, bool quiet = false);
    ~Output();
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    bool json() const { return json_; }

    // One call of an entry point.  status is null for the entry points that
    // take no status record.  expected, when given, is the code the caller
    // expected (the demo), and the line says whether it came.
    void call(const std::string& entry, int code, const RsmStatus* status, std::optional<int> expected = {});

    // A value that a call produced (ids, a drive name, a bar code): an
    // indented line, or a member of the document's "result".  Texts are bytes.
    void value(const std::string& key, const std::string& text);
    void number(const std::string& key, std::uint64_t value);
    nlohmann::ordered_json& result() { return doc_["result"]; }

    // A line of plain text; nothing with --json or -q.
    void text(const std::string& line);

    // What the world's state says about a call that failed ("VOL001 is not
    // in a drive"): a line, or the document's "hint".
    void hint(const std::string& words);

    // Why the command failed: the document's "error" (the first reason
    // given), and standard error.
    void error(const std::string& message);
    // The first reason given, if any.
    std::optional<std::string> firstError() const;

    // The trace file and the lines that this run added to it.
    void trace(const std::string& file, const std::vector<std::string>& lines);

    // With --json, prints the document with the exit status.
    void finish(int exitStatus);

  private:
    DWORD newSleeps(); // the pauses that the library asked for since the last call

    std::string command_;
    bool json_;
    bool quiet_;
    bool lastCallShown_; // with -q, a value is shown only after a call that was
    size_t sleepsSeen_ = 0;
    nlohmann::ordered_json doc_;
};

// rsmhost's complaints go to standard error, prefixed with "rsmhost: ", and
// into the error member of the document that is being made.
void complain(const std::string& message);

} // namespace rsmhost
