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

// A status record with every byte zero, to be handed to a call, so that the
// report can tell whether the call wrote it at all.
RsmStatus freshStatus();

class Output {
  public:
    Output(std::string command, bool json);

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

    // A line of plain text; nothing with --json.
    void text(const std::string& line);

    // The trace file and the lines that this run added to it.
    void trace(const std::string& file, const std::vector<std::string>& lines);

    // With --json, prints the document with the exit status.
    void finish(int exitStatus);

  private:
    std::string command_;
    bool json_;
    nlohmann::ordered_json doc_;
};

// rsmhost's complaints go to standard error, prefixed with "rsmhost: ".
void complain(const std::string& message);

} // namespace rsmhost
