// Internal to the stand-in: the model's objects in the store's compact
// record form (store/record_bytes.h), written straight from the objects and
// read straight back into them, with no JSON in between.  The fields come
// in the order and layout the store's own codec (store/record_form.cpp)
// gives each kind's JSON members, so that both write the same bytes for a
// record.  Reading lays out fields only: what they must mean (ids defined,
// references resolved) is the loader's to check.
#pragma once

#if RSMSIM_WORLD_JSON

#include "model/model.h"
#include "store/record_bytes.h"

#include <cstdint>
#include <vector>

namespace rsmsim::detail::compact {

using store::compact::IdBytes;
using store::compact::Reader;
using store::compact::Writer;

IdBytes idBytes(const NTMS_GUID& id);
NTMS_GUID idOf(const IdBytes& bytes);

// The body of one record: the mark, the kind, then its fields.
std::vector<std::uint8_t> mediaTypeBody(const MediaTypeState& type);
std::vector<std::uint8_t> libraryBody(const LibraryState& library);
std::vector<std::uint8_t> driveBody(const DriveState& drive);
std::vector<std::uint8_t> slotBody(const SlotState& slot);
std::vector<std::uint8_t> cartridgeBody(const World& w, const PhysicalMediaState& medium);
std::vector<std::uint8_t> logicalMediaBody(const LogicalMediaState& media);
std::vector<std::uint8_t> poolBody(const PoolState& pool);
std::vector<std::uint8_t> requestBody(const OperatorRequestState& request);

// The fields of each kind, read after the mark and the kind.
void readMediaType(Reader& in, MediaTypeState& type);
void readLibrary(Reader& in, LibraryState& library);
void readDrive(Reader& in, DriveState& drive, NTMS_GUID& loaded);
void readSlot(Reader& in, SlotState& slot);
void readCartridge(Reader& in, PhysicalMediaState& medium, std::vector<PartitionState>& sides);
void readLogicalMedia(Reader& in, LogicalMediaState& media);
void readPool(Reader& in, PoolState& pool);
void readRequest(Reader& in, OperatorRequestState& request);

} // namespace rsmsim::detail::compact

#endif
