// Internal to the stand-in: the world as the text of its JSON form, for
// the control calls that save and load it whole.  A build without a JSON
// parser writes an empty text and reads none.
#pragma once

#include <rsmsim/control.h>

#include <optional>
#include <string>

namespace rsmsim::detail {

struct World;

// The whole world's text (needs the world lock).
std::string worldTextHeld();

// The whole world's records (needs the world lock), encoded on a few threads.
WorldRecords worldRecordsHeld();
// The record that holds the object with this id, in the store's compact
// form: its kind, the record's id (a side is held by its cartridge's) and
// body; nothing when no object has the id.  Needs the world lock.
std::optional<WorldRecords::Record> storedRecordOf(const World& w, const NTMS_GUID& id);

// The records of a world's text, as saveWorld of a service writes it.
WorldRecords worldRecordsOfText(const std::string& text);

// A world file's text read in one pass, record by record (world_stream.cpp):
// the world put in place and the file's other top-level members in rest.
// False, nothing changed, for any text it does not read.
bool loadWorldFileStreamed(const std::string& text, std::string& rest);

// Reads the text and, when it is a sound world, puts it in place of the
// current one (takes the world lock).  A world so set, or refused, stands:
// no starting world is read after it.  False with error saying where.
bool loadWorldText(const std::string& json, std::string& error);

} // namespace rsmsim::detail
