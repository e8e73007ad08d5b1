// The JSON form of a call, written straight into a text buffer: the same
// members, in the same order and form, as the document that
// `rsmhost trace --json` has always printed, at the speed of reading.
// Texts from the trace (operation names, volumes, file names) are the
// library's bytes, each written as the character of the same value.
#pragma once

#include "trace_calls.h"

#include <string>
#include <string_view>

namespace rsmhost::trace {

// Appends the bytes as a quoted JSON string.
void appendJsonString(std::string& out, std::string_view bytes);

// "YYYY-MM-DD HH:MM:SS.mmm" as timeText writes it, without its allocation.
void appendTimeText(std::string& out, Millis time);

// Appends one call as a JSON object.  file is the call's file name, already
// quoted by appendJsonString; type, when not empty, is added last as the
// record's "type".
void appendCallJson(std::string& out, const Call& call, std::string_view file, std::string_view type = {});

} // namespace rsmhost::trace
