// The world's model and its database: opened whole at start-up, then after
// every request the records that the request changed.
#include "service/daemon.h"

#include "rehearsal/rehearsal.h"
#include "form/world_json.h"

#include <rsmsim/control.h>

#include <malloc.h>
#include <thread>

namespace rsmsim::service {

using namespace rsmsim::detail;

bool persistChanges(store::WorldStore& store, std::string& error)
{
    auto hold = lockWorld();
    Changes changes = takeChanges();
    if (!changes.any()) return true;
    World& w = world();
    if (changes.everything) return store.replaceWorld(worldJson(w), error);

    std::vector<store::RecordChange> rows;
    IdMap<bool> written;
    for (const auto& id : changes.ids) {
        std::optional<Record> record = recordOf(w, id);
        const NTMS_GUID& rowId = record ? record->id : id;
        if (!written.emplace(rowId, true).second) continue;
        if (record)
            rows.push_back(store::RecordChange{idText(rowId), record->kind, std::move(record->body)});
        else
            rows.push_back(store::RecordChange{idText(rowId), 0, std::nullopt});
    }
    return store.applyChanges(worldHeaderJson(w), rows, error);
}

bool openWorld(store::WorldStore& store, const std::string& path, std::string& error)
{
    if (!store.open(path, true, error)) return false;
    if (!store.hasWorld()) {
        // A world named for the first time starts as the default world.
        reset();
        buildDefaultWorld();
        auto hold = lockWorld();
        if (!store.replaceWorld(worldJson(world()), error)) return false;
    } else {
        WorldJson doc;
        if (!store.readWorld(doc, error) || !loadWorldJson(doc, error)) {
            error = path + ": " + error;
            return false;
        }
        // The document of a large world takes a while to free; the service
        // need not wait for it.  What it held goes back to the system after.
        std::thread([document = std::move(doc)]() mutable {
            document = WorldJson();
            malloc_trim(0);
        }).detach();
    }
    // A long-lived world logs no calls, so that its memory does not grow
    // with every operation; a client that resets the world (a test) switches
    // the log on again, as reset() does.
    setCallLog(false);
    // The client's process takes the pauses of operations that wait.
    deferWaits(true);
    auto hold = lockWorld();
    trackChanges(true);
    return true;
}

} // namespace rsmsim::service
