// Internal to the stand-in: the values of a world file's text as the
// one-pass reader (world_stream.cpp) walks them with simdjson: a record's
// members laid out in the compact record form (store/record_layout.h), and
// the members around the lists made as JSON.  Each answers false for
// anything but a sound value in the shape export writes, and the reader
// then gives the text up.
#pragma once

#if RSMSIM_WORLD_JSON && RSMSIM_ONE_PASS_READER

#include "form/world_json.h"
#include "store/record_bytes.h"
#include "store/record_layout.h"

#include <simdjson.h>

#include <string_view>
#include <vector>

namespace rsmsim::detail::exported {

namespace od = simdjson::ondemand;

// The index in kRecordKinds of the list of this name, or -1.
int kindOf(std::string_view name);

// The object's members, which must be the layout's in its order.
bool layMembers(const std::vector<store::compact::Member>& layout, od::object object, store::compact::Writer& out);

// The value as the JSON library makes it of its text; depth is the value's
// own (a text nested deeper than any world file is given up).
bool toJson(od::value value, WorldJson& out, int depth);

} // namespace rsmsim::detail::exported

#endif
