// Internal to the stand-in's service: the world its database holds, read
// into place.  A large world whose rows are all in the compact form is read
// in two parts at once (SplitWorld: the cartridges on a thread of their own
// beside the rest); any other, and any world in which that read finds
// something amiss, row by row in one line (StreamedWorld), which names what
// it found.  Inline, so that only the programs that link the store compile
// it.
#pragma once

#if RSMSIM_WORLD_JSON

#include "form/world_json.h"
#include "store/record_form.h"
#include "store/world_store.h"

#include <memory>
#include <string>

namespace rsmsim::detail {

// How the world was read, and what the read held: the loader whose world
// was put in place, with its tables, for the caller to free where it suits
// (a large world's take a while to free).
struct StoredWorldRead {
    bool inTwoParts = false;
    size_t olderRows = 0; // rows of the older form (MessagePack)
    std::shared_ptr<void> loaders;
};

// False with error saying what is wrong and where; nothing is changed then.
inline bool loadStoredWorld(store::WorldStore& store, StoredWorldRead& how, std::string& error)
{
    how = StoredWorldRead{};
    if (store.version() >= store::kDatabaseVersion) {
        constexpr int kCartridges = 4; // kRecordKinds' "cartridges"
        auto held = std::make_shared<SplitWorld>();
        SplitWorld& split = *held;
        std::string ignored;
        bool read = store.readRowsApart(
            [&](const WorldJson& header, const store::RecordCounts& counts) { return split.begin(header, counts); },
            kCartridges,
            [&](int, const std::string&, const std::uint8_t* body, size_t size) {
                return split.addCartridge(body, size);
            },
            [&](int kind, const std::string&, const std::uint8_t* body, size_t size) {
                return split.add(kind, body, size);
            },
            ignored);
        if (read && split.install()) {
            how.inTwoParts = true;
            how.loaders = std::move(held);
            return true;
        }
    }
    // Row by row straight into the loader, each body read where SQLite
    // holds it: no document of the world, no JSON of a compact record.
    auto held = std::make_shared<StreamedWorld>();
    StreamedWorld& loaded = *held;
    std::string loadError;
    bool read =
        store.readRows([&](const WorldJson& header,
                           const store::RecordCounts& counts) { return loaded.begin(header, counts, loadError); },
                       [&](int kind, const std::string& id, const std::uint8_t* body, size_t size) {
                           if (!store::isCompact(body, size)) ++how.olderRows;
                           return loaded.addStored(kind, id, body, size, loadError);
                       },
                       error);
    if (!read && !loadError.empty()) error = loadError;
    if (!read || !loaded.install(error)) return false;
    how.loaders = std::move(held);
    return true;
}

} // namespace rsmsim::detail

#endif
