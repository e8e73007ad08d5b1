// Reading, checking and atomically writing the world file.
#include "world_file.h"

#include "text.h"

#include <rsmsim/control.h>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace rsmhost {

namespace {

using Json = nlohmann::ordered_json;

// Loads and saves one JSON document that holds the configuration, the last volume and the whole
// rsmsim world. Loading reads the text, checks the host's own members strictly and then gives the
// world part to rsmsim; a failed check is thrown as a Refusal and becomes an error text in
// loadWorldFile. Saving builds the full text first, writes it to a temporary file beside the
// target and renames that over it, so a reader finds either the old file or the new one. The
// members worldFileText writes and those readHostState demands must change together.
constexpr const char* kFormatName = "rsmhost world file";
// Compared for equality, so a file with any other number, higher or lower, is refused.
constexpr int kFormatVersion = 1;

// Not derived from std::exception, so it needs its own catch clause, as loadWorldFile has.
struct Refusal {
    std::string message;
};

[[noreturn]] void refuse(const std::string& where, const std::string& what) { throw Refusal{where + ": " + what}; }

// Members of an object, each taken once; unknown ones are refused.
void onlyMembers(const Json& object, const std::string& where, const std::set<std::string>& known)
{
    // After this check has passed, callers may use at() with any of the known names without it
    // throwing.
    if (!object.is_object()) refuse(where, "must be an object");
    for (auto it = object.begin(); it != object.end(); ++it)
        if (!known.count(it.key())) refuse(where + "." + it.key(), "unknown member");
    for (const auto& key : known)
        if (!object.contains(key)) refuse(where, "member \"" + key + "\" is missing");
}

// The inverse of bytesToUtf8 on saving: the result has one byte per character of the JSON text.
std::string textAt(const Json& object, const std::string& where, const std::string& key)
{
    const Json& value = object.at(key);
    if (!value.is_string()) refuse(where + "." + key, "must be a text");
    auto bytes = utf8ToBytes(value.get<std::string>());
    if (!bytes) refuse(where + "." + key, "holds a character above U+00FF, which stands for no byte");
    return *bytes;
}

// A value that is no string and a string that is no id get the same refusal.
NTMS_GUID idAt(const Json& object, const std::string& where, const std::string& key)
{
    const Json& value = object.at(key);
    std::optional<NTMS_GUID> id = value.is_string() ? parseId(value.get<std::string>()) : std::nullopt;
    if (!id) refuse(where + "." + key, "must be an id such as \"{00000001-5253-000D-8052-534D53494D01}\"");
    return *id;
}

// Only the presence of "world" is checked here; its content is left to rsmsim.
HostState readHostState(const Json& doc)
{
    onlyMembers(doc, "document", {"format", "version", "config", "lastVolume", "world"});
    if (doc.at("format") != kFormatName) refuse("format", std::string("must be \"") + kFormatName + "\"");
    // The type is tested first, so 1.0, -1 and "1" are refused and not converted.
    if (!doc.at("version").is_number_unsigned() || doc.at("version").get<std::uint64_t>() != kFormatVersion)
        refuse("version", "must be " + std::to_string(kFormatVersion));

    HostState state;
    const Json& config = doc.at("config");
    onlyMembers(config, "config", {"top", "appl", "instance", "pool"});
    state.config.top = textAt(config, "config", "top");
    state.config.appl = textAt(config, "config", "appl");
    state.config.instance = textAt(config, "config", "instance");
    state.config.pool = textAt(config, "config", "pool");
    // Checked after the conversion to bytes, so the limits count bytes of the stored name, not of
    // its UTF-8 form.
    if (auto problem = configProblem(state.config)) refuse("config", *problem);

    const Json& last = doc.at("lastVolume");
    // null stands for no last volume and leaves the optional empty; leaving the member out is
    // refused.
    if (!last.is_null()) {
        onlyMembers(last, "lastVolume", {"LMID", "PMID", "partId"});
        state.lastVolume = VolumeIds{idAt(last, "lastVolume", "LMID"), idAt(last, "lastVolume", "PMID"),
                                     idAt(last, "lastVolume", "partId")};
    }
    return state;
}

bool readWhole(const std::string& path, std::string& text, int& error)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return false;
    }
    struct stat info {};
    // Asks about the opened descriptor, not the path, so the answer is about the very file that is
    // read. A directory gives EISDIR, any other thing that is not a regular file EINVAL.
    error = ::fstat(fd, &info) != 0 ? errno : S_ISDIR(info.st_mode) ? EISDIR : !S_ISREG(info.st_mode) ? EINVAL : 0;
    if (error != 0) {
        ::close(fd);
        return false;
    }
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A signal that interrupts the read is no failure; the same read is tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // errno is saved before close, which could overwrite it.
            error = errno;
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        text.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return true;
}

// write may take less than it is offered: if 65536 of 100000 bytes go out, the next turn offers
// the remaining 34464. An empty text succeeds without a write.
bool writeAll(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // Zero counts as failure too, as the loop would otherwise never advance.
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

std::string failure(const std::string& what, const std::string& path, int error)
{
    return what + " " + path + ": " + std::strerror(error);
}

} // namespace

// Returns the first problem found, or nothing when the configuration is acceptable. An empty
// application name is allowed, and the library pool name has no upper limit here.
std::optional<std::string> configProblem(const Config& config)
{
    // The widths of RsmSysInfo's text fields, less the NUL.
    if (config.top.empty() || config.top.size() > 128) return "the top pool name takes 1 to 128 characters";
    if (config.appl.size() > 64) return "the application name takes at most 64 characters";
    if (config.instance.empty() || config.instance.size() > 257) return "the instance name takes 1 to 257 characters";
    if (config.pool.empty()) return "the library pool name must not be empty";
    return std::nullopt;
}

// Replaces both halves of the state: the rsmsim world, and the host's configuration and last
// volume.
void useDefaultWorld(HostState& state)
{
    rsmsim::reset();
    rsmsim::buildDefaultWorld();
    state = HostState{};
}

Loaded loadWorldFile(const std::string& path, HostState& state, std::string& error)
{
    std::string text;
    int readError = 0;
    if (!readWhole(path, text, readError)) {
        // Only a missing file is reported as NoFile, with state and error untouched; one that
        // exists but cannot be read is Refused.
        if (readError == ENOENT) return Loaded::NoFile;
        error = failure("cannot read", path, readError);
        return Loaded::Refused;
    }
    try {
        Json doc = Json::parse(text);
        // The host's members are checked before loadWorld, so a bad configuration is refused while
        // the current world is still in place.
        HostState read = readHostState(doc);
        std::string worldError;
        if (!rsmsim::loadWorld(doc.at("world").dump(), worldError)) throw Refusal{"world." + worldError};
        // Assigned last, so a refused file leaves the caller's state as it was.
        state = read;
        return Loaded::FromFile;
    } catch (const Json::parse_error& e) {
        // The library starts its message with a bracketed tag such as
        // "[json.exception.parse_error.101] "; the text after it is kept, or all of it if there is
        // no tag.
        std::string what = e.what();
        size_t end = what.find("] ");
        error = path + ": not JSON: " + (end == std::string::npos ? what : what.substr(end + 2));
    } catch (const Refusal& r) {
        error = path + ": " + r.message;
    }
    return Loaded::Refused;
}

std::string worldFileText(const HostState& state)
{
    Json doc;
    doc["format"] = kFormatName;
    doc["version"] = kFormatVersion;
    doc["config"] = {{"top", bytesToUtf8(state.config.top)},
                     {"appl", bytesToUtf8(state.config.appl)},
                     {"instance", bytesToUtf8(state.config.instance)},
                     {"pool", bytesToUtf8(state.config.pool)}};
    // The member is written even when there is no volume, because the loader refuses a document
    // without it.
    if (state.lastVolume)
        doc["lastVolume"] = {{"LMID", rsmsim::idText(state.lastVolume->lmid)},
                             {"PMID", rsmsim::idText(state.lastVolume->pmid)},
                             {"partId", rsmsim::idText(state.lastVolume->partId)}};
    else
        doc["lastVolume"] = nullptr;
    // Parsed again so that the world is nested as an object and not stored as one long quoted
    // string; loadWorldFile turns it back with dump().
    doc["world"] = Json::parse(rsmsim::saveWorld());
    return doc.dump(2) + "\n";
}

bool saveWorldFile(const std::string& path, const HostState& state, std::string& error)
{
    std::string text = worldFileText(state);
    // Same directory as the target, since rename replaces a file in one step only within a file
    // system.
    std::string temporary = path + ".tmp-" + std::to_string(::getpid());

    // O_EXCL: never write through a file or link that is already there; a
    // leftover of an earlier process with the same id is removed first.
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    // One retry only: if the name is taken again after the unlink, the save fails.
    if (fd < 0 && errno == EEXIST && ::unlink(temporary.c_str()) == 0)
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        error = failure("cannot create", temporary, errno);
        return false;
    }
    struct stat old {};
    // fchmod is not subject to the umask, so the old mode is carried over exactly. With no old
    // file, 0666 less the umask stands.
    if (::stat(path.c_str(), &old) == 0) ::fchmod(fd, old.st_mode & 07777); // keep the file's permissions
    // The data must be on disk before the rename, or a crash could leave the final name on an
    // incomplete file.
    if (!writeAll(fd, text) || ::fsync(fd) != 0) {
        // The message is built first because close and unlink may change errno.
        error = failure("cannot write", temporary, errno);
        ::close(fd);
        ::unlink(temporary.c_str());
        return false;
    }
    ::close(fd);

    const char* fail = std::getenv("RSMHOST_FAIL_BEFORE_RENAME");
    if (fail && std::strcmp(fail, "1") == 0) {
        // As a crash at this moment would: no rename, no clean-up.
        std::fflush(nullptr);
        // Skips destructors and exit handlers, hence the flush just before it. The temporary file
        // stays behind.
        std::_Exit(3);
    }

    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        error = failure("cannot replace", path, errno);
        ::unlink(temporary.c_str());
        return false;
    }
    // The rename itself lasts once the directory is on disk.
    std::string directory = std::filesystem::path(path).parent_path().string();
    // A bare file name has an empty parent path, which means the current directory. Failure to
    // open or sync the directory does not fail the save, as the new file is already in place.
    int dir = ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

} // namespace rsmhost
