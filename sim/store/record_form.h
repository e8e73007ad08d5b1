// A record's stored body as the store reads and writes it: the compact form
// (record_bytes.h) for every record that fits its kind's layout, else the
// record's JSON in MessagePack, the form that databases of version 1 hold
// throughout.  Both are read; the compact form is written wherever it keeps
// the record exactly (the same members in the same order, ids in their
// canonical text, texts of byte characters), which every record the
// stand-in writes does.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace rsmsim::store {

using Json = nlohmann::ordered_json;

// The layout of kind's records in the compact form, as JSON: true when
// record fits it, and out then holds the compact body.
bool encodeCompact(int kind, const Json& record, std::vector<std::uint8_t>& out);

// The body to store for a record of this kind: compact when it fits.
std::vector<std::uint8_t> storedBody(int kind, const Json& record);

bool isCompact(const std::uint8_t* body, size_t size);

// A stored body back to the record's JSON, in either form.  False with
// fault saying what is wrong with the body (and at which byte of a compact
// one).
bool decodeBody(int kind, const std::uint8_t* body, size_t size, Json& record, std::string& fault);

// The id text of one member of a record (such as a cartridge's "pool"),
// read without decoding the rest (nor checking what follows it); empty for
// the null id.  Nothing when the record has no such member or its body is
// damaged before it.
std::optional<std::string> idMember(int kind, const std::uint8_t* body, size_t size, const char* name);

} // namespace rsmsim::store
