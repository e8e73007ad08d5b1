// Bindings: checking one, storing them beside the world; and the result
// of a changer's fault.
#include "service/changer_binding.h"

#if RSMSIM_HAVE_ISCSI
#include "iscsi_device.h"
#endif

#include <sqlite3.h>

#include <stdexcept>

namespace rsmsim::service::changer {

using physical::Fault;

namespace {

[[noreturn]] void refuse(const std::string& what) { throw std::invalid_argument("rsmsim: " + what); }

} // namespace

// The changer's URL goes in whole, credentials included, so this form is for the table and not for
// display. The keys must stay those that parseBinding reads, since restoring a binding parses this
// text again.
Json Binding::stored() const
{
    Json drivesJson = Json::array();
    for (const auto& drive : drives)
        drivesJson.push_back({{"device", drive.device}, {"lun", drive.lun}});
    Json elementsJson = Json::object();
    for (const auto& [id, address] : elements)
        elementsJson[id] = address;
    return {{"changer", changer},
            {"drives", drivesJson},
            {"timeout", timeoutSeconds},
            {"elements", elementsJson},
            {"ports", ports}};
}

Binding parseBinding(const std::string& text, bool withElements)
{
    // The false turns parse exceptions off: malformed text yields a discarded value, which is no
    // object, and so meets the same refusal as a JSON array or number would.
    Json doc = Json::parse(text, nullptr, false);
    if (!doc.is_object()) refuse("a changer binding is a JSON object");
    Binding binding;
    if (!doc.contains("changer") || !doc["changer"].is_string()) refuse("a changer binding names its changer");
    binding.changer = doc["changer"].get<std::string>();
#if RSMSIM_HAVE_ISCSI
    std::string why;
    if (!physical::scsi::IscsiDevice::checkUrl(binding.changer, why)) refuse("the changer's URL: " + why);
#else
    // In such a build every binding that names a changer ends here, stored ones read back at start
    // included.
    refuse("this service was built without iSCSI (libiscsi-dev)");
#endif
    if (!doc.contains("drives") || !doc["drives"].is_array()) refuse("a changer binding lists its drives");
    for (const auto& drive : doc["drives"]) {
        if (!drive.is_object() || !drive.contains("device") || !drive["device"].is_string() || !drive.contains("lun") ||
            !drive["lun"].is_number_integer())
            refuse("each drive of a changer binding has a device name and a LUN");
        int lun = drive["lun"].get<int>();
        if (lun < 0 || lun > 255) refuse("a drive's LUN is a number from 0 to 255");
        binding.drives.push_back({drive["device"].get<std::string>(), lun});
    }
    // A binding without this key keeps the default of 60 seconds from the struct.
    if (doc.contains("timeout")) {
        if (!doc["timeout"].is_number_integer() || doc["timeout"].get<int>() < 1 || doc["timeout"].get<int>() > 3600)
            refuse("a changer's time-out is a number of seconds from 1 to 3600");
        binding.timeoutSeconds = doc["timeout"].get<int>();
    }
    // The operator's text may carry these keys, but they are ignored: the pairing is worked out
    // from the changer's element map. In the stored form, an entry that is not an unsigned number
    // is passed over without a refusal.
    if (withElements) {
        if (doc.contains("elements") && doc["elements"].is_object())
            for (const auto& [id, address] : doc["elements"].items())
                if (address.is_number_unsigned()) binding.elements[id] = address.get<std::uint16_t>();
        if (doc.contains("ports") && doc["ports"].is_array())
            for (const auto& address : doc["ports"])
                if (address.is_number_unsigned()) binding.ports.push_back(address.get<std::uint16_t>());
    }
    return binding;
}

// The URL of a LUN on the changer's target: the changer's URL with its
// last part (the changer's LUN) replaced.
std::string lunUrl(const std::string& changer, int lun)
{
    // The slash is kept, so a URL ending in "/target/0" with LUN 3 ends in "/target/3". Without
    // any slash, rfind gives npos, npos + 1 wraps to 0, and just the number is left.
    return changer.substr(0, changer.rfind('/') + 1) + std::to_string(lun);
}

// The table of bindings, in the world's own database, through a
// connection of its own: the world's store never reads it.
bool BindingTable::open(const std::string& path, std::string& error)
{
    // Without SQLITE_OPEN_CREATE a missing database is an error instead of a new, empty file. A
    // failed open usually still leaves a handle, which carries the message and is closed by the
    // destructor; it is null when SQLite could not allocate it.
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        error = db_ ? sqlite3_errmsg(db_) : "out of memory";
        return false;
    }
    // The world's store has its own connection to this database, so a lock it holds is waited out
    // for up to 10 seconds before a statement fails as busy.
    sqlite3_busy_timeout(db_, 10000);
    return exec("CREATE TABLE IF NOT EXISTS changer_bindings(library TEXT PRIMARY KEY, binding TEXT NOT NULL)", error);
}
BindingTable::~BindingTable() { sqlite3_close(db_); }

std::vector<std::pair<std::string, std::string>> BindingTable::all()
{
    std::vector<std::pair<std::string, std::string>> rows;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, "SELECT library, binding FROM changer_bindings", -1, &statement, nullptr) != SQLITE_OK)
        return rows;
    // SQLite's text pointers last only until the next step or the finalize, so each row is copied
    // into strings at once.
    while (sqlite3_step(statement) == SQLITE_ROW)
        rows.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)),
                          reinterpret_cast<const char*>(sqlite3_column_text(statement, 1)));
    sqlite3_finalize(statement);
    return rows;
}

bool BindingTable::write(const std::string& library, const std::string& binding, std::string& error)
{
    sqlite3_stmt* statement = nullptr;
    // The chain stops at the first failure, so nothing is bound or stepped on a statement that was
    // not prepared. The library is the primary key, so attaching it again replaces its row.
    bool done = sqlite3_prepare_v2(db_, "INSERT OR REPLACE INTO changer_bindings(library, binding) VALUES(?, ?)", -1,
                                   &statement, nullptr) == SQLITE_OK &&
                sqlite3_bind_text(statement, 1, library.c_str(), -1, SQLITE_TRANSIENT) == SQLITE_OK &&
                sqlite3_bind_text(statement, 2, binding.c_str(), -1, SQLITE_TRANSIENT) == SQLITE_OK &&
                sqlite3_step(statement) == SQLITE_DONE;
    // The message is read before the finalize, because a later call on the connection may change
    // it. Finalizing a null statement, as after a failed prepare, does nothing.
    if (!done) error = sqlite3_errmsg(db_);
    sqlite3_finalize(statement);
    return done;
}

bool BindingTable::exec(const char* sql, std::string& error)
{
    char* message = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
    // The message is SQLite's own allocation: it is copied first, then released with sqlite3_free,
    // which accepts null.
    error = message ? message : sqlite3_errmsg(db_);
    sqlite3_free(message);
    return false;
}

// What the host is answered for a changer's fault.
DWORD resultOf(Fault fault)
{
    // Callers take 0 as a move that was made, so no fault but none may map to it. A mount whose
    // drive stays notReady answers ERROR_TIMEOUT itself and does not come here for it.
    switch (fault) {
    case Fault::none:
        return 0;
    case Fault::sourceEmpty:
        return ERROR_MEDIA_OFFLINE;
    case Fault::destinationFull:
        return ERROR_BUSY;
    case Fault::noSuchElement:
        return ERROR_RESOURCE_DISABLED;
    case Fault::offline:
        return ERROR_LIBRARY_OFFLINE;
    case Fault::timedOut:
        return ERROR_TIMEOUT;
    case Fault::notReady:
    case Fault::unitAttention:
    case Fault::mediumError:
    case Fault::hardwareError:
        return ERROR_DEVICE_NOT_AVAILABLE;
    case Fault::rejected:
        return ERROR_REQUEST_REFUSED;
    }
    // Reached only by a value outside the enumerators; it counts as a refusal, not as success.
    return ERROR_REQUEST_REFUSED;
}

} // namespace rsmsim::service::changer
