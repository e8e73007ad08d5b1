// The frame of the library commands, as their rows describe it.
#include "commands/library_command.h"

#include "commands/console.h"
#include "world/text.h"

#include <rsmsim/control.h>

#include <cstring>

namespace rsmhost {

// Runs a library command from its table row: runLibraryCommand settles the volume argument, runs
// the row's prepare step, builds a Frame, calls the row's invoke and sees that the code is
// reported. A volume that cannot be resolved or a failed prepare ends the command before the
// library starts. Frame starts the library, then opens a session if it is given a pool. A missing
// pool counts as ready only if the caller accepts it and a session was opened all the same.
Frame::Frame(Run& run, const std::string* pool, bool acceptMissingPool) : run_(run)
{
    if (initializeLibrary(run.out, run.config, run.trace ? &*run.trace : nullptr) != 0) return;
    if (!pool) {
        ready_ = true;
        return;
    }
    int code = openSession(run.out, *pool, session_);
    ready_ = code == 0 || (acceptMissingPool && code == RSM_OBJECT_MISSING && session_.open());
    if (code == RSM_OBJECT_MISSING && !acceptMissingPool)
        run.out.text("    (no library pool " + run.config.top + "\\" + run.config.instance + "\\" + *pool +
                     " yet: rsmhost build-pool " + *pool + " MEDIATYPE builds it)");
}

namespace {

int exitFor(int code) { return code == 0 ? kExitSuccess : kExitLibraryFailed; }

// The volume that an id-taking command names in args[index], or the one
// obtained last.  needLmid: the command works on an allocated volume.
std::optional<Volume> volumeArgument(Run& run, size_t index, bool needLmid, int& exitStatus)
{
    std::optional<Volume> volume;
    std::string error;
    if (index < run.invocation.args.size()) {
        // A name or a bar code is looked up in a picture of the whole world.
        Json world;
        if (readWorldDocument(run.invocation.world, world, error))
            volume = findVolume(WorldView::of(world), run.invocation.args[index], error);
    } else if (run.state.lastVolume) {
        volume = Volume{*run.state.lastVolume, describeVolume(*run.state.lastVolume)};
    } else {
        error = "no volume was obtained in this world yet (allocate or get one), so name it";
    }
    if (!volume) {
        complain(error);
        // With no argument and nothing remembered the command line is incomplete, hence
        // kExitUsage; a named volume that did not resolve gives kExitNotFound.
        exitStatus = run.state.lastVolume || index < run.invocation.args.size() ? kExitNotFound : kExitUsage;
        return std::nullopt;
    }
    // A volume can resolve and still carry a null lmid. Rows that ask for an allocated volume are
    // stopped here, before that id could reach the library.
    if (needLmid && rsmsim::isNullId(volume->ids.lmid)) {
        complain(volume->description + " is not allocated (allocate or get it first)");
        exitStatus = kExitWorldRefused;
        return std::nullopt;
    }
    run.out.text(volume->description + ":");
    run.out.result()["volume"] = bytesToUtf8(volume->description);
    return volume;
}

// What the world's state says about a call on this volume that failed.
template <class Designator> void hintAbout(Run& run, const char* entry, const Designator& volume)
{
    Json world;
    std::string error;
    // A hint is an extra to a failure already reported, so an unreadable world just yields none.
    // The world is read anew here, after the call.
    if (!readWorldDocument(run.invocation.world, world, error)) return;
    if (auto words = volumeHint(WorldView::of(world), entry, volume)) run.out.hint(*words);
}

} // namespace

DWORD LibraryCall::number(const char* option, DWORD fallback) const
{
    // The option's value must already be known to parse, since the optional is dereferenced
    // without a test. Without --tlim, for example, callAllocate gets its fallback of 60000.
    return run.invocation.has(option) ? *parseDword(run.invocation.options.at(option)) : fallback;
}

RsmExt LibraryCall::request() const
{
    RsmExt ext;
    // Zeroed whole, so a field that neither this method nor the handler sets reaches the library
    // as zero. pool() must not be null here.
    std::memset(&ext, 0, sizeof ext);
    ext.session = session();
    ext.mediaPool = *pool();
    return ext;
}

bool LibraryCall::answered(int code)
{
    // Tells runLibraryCommand that the handler has reported this call, so it is not reported
    // twice.
    reported = true;
    run.out.call(command.entryPoint, code, &status);
    if (code != 0 && command.hint == HintAbout::NameArgument) hintAbout(run, command.entryPoint, arg(0));
    if (code != 0 && command.hint == HintAbout::Volume) hintAbout(run, command.entryPoint, volume->ids);
    if (code != 0 && command.hint == HintAbout::Pool) {
        Json world;
        std::string error;
        const Config& config = run.config;
        if (readWorldDocument(run.invocation.world, world, error))
            if (auto words = poolHint(WorldView::of(world), config.top + "\\" + config.instance + "\\" + arg(0)))
                run.out.hint(*words);
    }
    return code == 0;
}

int runLibraryCommand(Run& run)
{
    const CommandSpec& command = *run.invocation.command;
    LibraryCall call{run, command};
    if (command.volume.index >= 0) {
        int exitStatus = kExitSuccess;
        call.volume =
            volumeArgument(run, static_cast<size_t>(command.volume.index), command.volume.allocated, exitStatus);
        if (!call.volume) return exitStatus;
    }
    if (command.prepare)
        if (int status = command.prepare(call); status != kExitSuccess) return status;
    // Stays null for rows that need no session; Frame then only starts the library.
    const std::string* pool = nullptr;
    if (command.session == SessionOn::ConfiguredPool) pool = &run.config.pool;
    if (command.session == SessionOn::LibraryArgument) pool = &call.arg(0);
    // call.frame points to this local, so it must stay in scope until invoke and answered are
    // done. Only a pool named as an argument may be missing, as it is before build-pool has made
    // it.
    Frame frame(run, pool, command.session == SessionOn::LibraryArgument);
    if (!frame.ready()) return kExitLibraryFailed;
    call.frame = &frame;
    int code = command.invoke(call);
    if (!call.reported) call.answered(code);
    return exitFor(code);
}

} // namespace rsmhost
