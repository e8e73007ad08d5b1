// Internal to the stand-in: the world's JSON form, whole or one record at
// a time.  The form is a header (format, version, the counters, the system
// pools) and one list per kind of record; a record is one element of such a
// list: an object with everything of it that cannot be derived (a
// cartridge's record holds its sides).
#pragma once

#if RSMSIM_WORLD_JSON

#include "model/model.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstddef>
#include <memory>
#include <string>

namespace rsmsim::detail {

using WorldJson = nlohmann::ordered_json;

inline constexpr const char* kWorldFormatName = "rsmsim world";
inline constexpr std::uint64_t kWorldFormatVersion = 1;

// The lists of the form, in the order they are written and read.
inline constexpr const char* kRecordKinds[] = {"mediaTypes", "libraries",    "drives", "slots",
                                               "cartridges", "logicalMedia", "pools",  "operatorRequests"};
inline constexpr int kRecordKindCount = 8;

// The whole world, and the header alone.
WorldJson worldJson(const World& w);
WorldJson worldHeaderJson(const World& w);

// Parses a world's text.  On failure error says what and where (a line
// and column, or the path of a number out of range).  Never throws.
bool parseWorldText(const std::string& text, WorldJson& doc, std::string& error);

// Checks the document whole and only then puts it in place of the current
// world (under the world's lock).  On failure error names the place and
// nothing is changed.  Never throws.
bool loadWorldJson(const WorldJson& doc, std::string& error);

// The same load, fed one record at a time, for a store that reads the world
// record by record and need not hold its whole document: the header with the
// number of records of each kind, then each list's records in the lists'
// order, then install, which checks the world whole and only then puts it
// in place (under the world's lock).  Each step answers false with error
// saying where; nothing is changed until install succeeds.  Never throws.
class StreamedWorld {
  public:
    StreamedWorld();
    ~StreamedWorld();
    StreamedWorld(const StreamedWorld&) = delete;
    StreamedWorld& operator=(const StreamedWorld&) = delete;

    bool begin(const WorldJson& header, const std::array<size_t, kRecordKindCount>& counts, std::string& error);
    bool add(int kind, const WorldJson& record, std::string& error);
    // A record as the store keeps it, in its compact form or as MessagePack;
    // row is the row's id, to name it when its body is damaged.
    bool addStored(int kind, const std::string& row, const std::uint8_t* body, size_t size, std::string& error);
    bool install(std::string& error);

  private:
    struct Reading;
    std::unique_ptr<Reading> reading_;
};

// The same load in two parts at once, for a large world whose records are
// all in the compact form: the cartridges (with their sides) and
// everything else, each part by a loader of its own on a thread of its own
// (each part's records on one thread, in their order), then one merge.  It
// accepts exactly the worlds that StreamedWorld accepts, but names no
// fault: any fault of either part or of the merge refuses the whole
// (false, nothing changed), and the caller reads the world again through
// StreamedWorld, which names it.  begin refuses a world of fewer
// cartridges than a second thread is worth.
class SplitWorld {
  public:
    static constexpr size_t kCartridgesWorthIt = 4096;

    SplitWorld();
    ~SplitWorld();
    SplitWorld(const SplitWorld&) = delete;
    SplitWorld& operator=(const SplitWorld&) = delete;

    bool begin(const WorldJson& header, const std::array<size_t, kRecordKindCount>& counts);
    // Any record but a cartridge, in the order of the lists.
    bool add(int kind, const std::uint8_t* body, size_t size);
    // The cartridges in their order, while add goes on.
    bool addCartridge(const std::uint8_t* body, size_t size);
    // Once both parts are read: merges them and puts the world in place.
    bool install();

  private:
    struct Reading;
    std::unique_ptr<Reading> reading_;
};

} // namespace rsmsim::detail

#endif
