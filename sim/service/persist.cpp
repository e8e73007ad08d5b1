// The world's model and its database: read record by record at start-up,
// then after every request the records that the request changed handed to
// the commit queue (commits.h).
#include "service/daemon.h"

#include "rehearsal/rehearsal.h"
#include "form/world_json.h"
#include "form/world_text.h"
#include "form/stored_world.h"
#include "store/record_form.h"

#include <rsmsim/control.h>

#include <ctime>
#include <memory>
#include <set>
#include <system_error>
#include <thread>
#include <malloc.h>

namespace rsmsim::service {

using namespace rsmsim::detail;

bool collectChanges(store::ChangeSet& out)
{
    auto hold = lockWorld();
    Changes changes = takeChanges();
    if (!changes.any()) return false;
    World& w = world();
    out.header = worldHeaderJson(w);
    out.counts =
        store::RecordCounts{w.mediaTypes.size(),    w.libraries.size(),    w.drives.size(), w.slots.size(),
                            w.physicalMedia.size(), w.logicalMedia.size(), w.pools.size(),  w.operatorRequests.size()};
    if (changes.everything) {
        out.world = worldJson(w);
        return true;
    }
    // Each changed record once, in the compact form straight from the model.
    std::set<std::string> written;
    for (const auto& id : changes.ids) {
        std::optional<WorldRecords::Record> record = storedRecordOf(w, id);
        std::string rowId = record ? std::move(record->id) : idText(id);
        if (!written.insert(rowId).second) continue;
        store::RecordChange change{std::move(rowId), record ? record->kind : 0, std::nullopt, std::nullopt};
        if (record) change.stored = std::move(record->body);
        out.records.push_back(std::move(change));
    }
    return true;
}

bool persistChanges(Shared& shared, std::string& error)
{
    return shared.commits.await(shared.commits.gather(nullptr), error);
}

namespace {

// What the read held goes back to the system: the loader's tables (for a
// million cartridges some hundreds of megabytes, whose unmapping alone took
// longer than everything after the read) freed on a thread of its own
// while the service goes on to serve, then the heap trimmed.
void releaseInBackground(Shared& shared, std::shared_ptr<void> held)
{
    auto release = [](std::shared_ptr<void> loaders) {
        loaders.reset();
        malloc_trim(0);
    };
    try {
        shared.released = std::thread(release, std::move(held));
    } catch (const std::system_error&) {
        release(std::move(held)); // no thread to spare: freed here, as before
    }
}

} // namespace

bool openWorld(Shared& shared, const std::string& path, std::string& error)
{
    store::WorldStore& store = shared.store;
    if (!store.open(path, true, error)) return false;
    if (!store.hasWorld()) {
        // A world named for the first time starts as the default world.
        reset();
        buildDefaultWorld();
        auto hold = lockWorld();
        if (!store.replaceWorld(worldJson(world()), error)) return false;
    } else {
        StoredWorldRead how;
        if (!loadStoredWorld(store, how, error)) {
            error = path + ": " + error;
            return false;
        }
        releaseInBackground(shared, std::move(how.loaders));
        // A world stored in the older form (a database of version 1) is
        // written again in the compact one, whole and in one transaction,
        // so that every later open is fast; a failure leaves it as it was.
        if (how.olderRows > 0 || store.version() < store::kDatabaseVersion) {
            auto hold = lockWorld();
            WorldRecords records = worldRecordsHeld();
            std::vector<store::EncodedRecord> rows;
            rows.reserve(records.records.size());
            for (auto& record : records.records)
                rows.push_back({record.kind, std::move(record.id), std::move(record.body)});
            records.records = {};
            // The log of that write folded into the database, so that the
            // next open need not read it through.
            if (!store.replaceWorld(records.header, rows, error) || !store.checkpoint(error)) {
                error = path + ": cannot write the world in the compact form: " + error;
                return false;
            }
        }
    }
    std::vector<store::KeptAnswer> kept;
    if (!store.readAnswers(kept, static_cast<long long>(std::time(nullptr)), error)) {
        error = path + ": " + error;
        return false;
    }
    for (auto& answer : kept)
        shared.answers.byClient[answer.client] =
            KeptAnswers::Kept{answer.sequence, std::move(answer.answer), answer.at};
    // No request waits for the log to be folded in, nor for a thread to
    // take up the commit of its change.
    if (!store.checkpointInBackground(error) || !shared.commits.start(error)) {
        error = path + ": " + error;
        return false;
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
