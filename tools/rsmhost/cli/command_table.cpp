// The command table: each command with its arguments, options and help.
#include "commands/run.h"
#include "cli/completion.h"
#include "commands/handlers.h"
#include "commands/trace_command.h"

namespace rsmhost {

namespace {

const char* const kVolumeHelp = "VOLUME is a volume name (a side's label id, letter case aside), a cartridge's\n"
                                "bar code, or an id {...} of a logical media, a side or a cartridge; without it\n"
                                "the volume that allocate or get obtained last in this world.";

} // namespace

const std::vector<CommandSpec>& commands()
{
    static const std::vector<CommandSpec> table = {
        {Kind::Help,
         "help",
         "[COMMAND]",
         "describe rsmhost or one command",
         "Prints the overall help, or the help of one command.",
         0,
         1,
         {},
         nullptr},
        {Kind::Demo,
         "demo",
         "",
         "run the whole way of one volume in a fresh temporary world",
         "Builds the default world in a new temporary directory, switches the trace on\n"
         "there and runs every entry point the way a host application uses them: build\n"
         "the pools, open a session, sweep the drives, allocate and release, get a volume\n"
         "back from the application's import pool, label, mount, dismount, query, read\n"
         "the cartridge data, eject, release, remove the pool and close the session.\n"
         "Prints every call with its code and status record, then the trace file.  The\n"
         "--world option does not apply: the demo's world is stored in its directory.\n"
         "Exit status 0 only when every call answered what the way expects.",
         0,
         0,
         {},
         runDemo},
        {Kind::InitWorld,
         "init-world",
         "",
         "make the world database: the default world, a large one, or one read from JSON",
         "Makes the world database (--world).  Without options, the default world: one\n"
         "ready library LIB1 with four drives and twenty slots, the media type LTO and\n"
         "twelve cartridges VRX001 to VRX012 in Free\\LTO.  With --cartridges, --slots or\n"
         "--drives, a world of that size: LIB1 with N cartridges (bar codes VRX001 on,\n"
         "as wide as N needs) in slots 1 to N as far as there are slots.  With --from, the\n"
         "world in a JSON file that export wrote (or a bare world of the stand-in), checked\n"
         "whole first.  The configuration is Pools / Server / Main with the library pool\n"
         "LIB1 (or the file's, or what --top, --appl, --instance and --pool say).  An\n"
         "existing database is replaced only with --force; its service is ended first.",
         0,
         0,
         {{"--force", nullptr, "replace an existing world"},
          {"--from", "FILE", "read the world from this JSON file"},
          {"--cartridges", "N", "the number of cartridges (default 12)"},
          {"--slots", "N", "the number of slots (default 20, or N cartridges if more)"},
          {"--drives", "N", "the number of drives (default 4)"}},
         nullptr},
        {Kind::WorldOnly,
         "config",
         "",
         "store --top, --appl, --instance and --pool beside the world",
         "Stores the configuration options given with it beside the world, where later\n"
         "commands take them from, and prints the configuration.",
         0,
         0,
         {},
         runConfig},
        {Kind::WorldOnly,
         "show",
         "",
         "print the world: libraries, drives, pools and their volumes, cartridges",
         "Prints the stand-in's world as tables.  With --map, a picture of each library\n"
         "instead: its drives with what each holds, its slots five to a row with the\n"
         "cartridge in each (a cartridge at home in a slot that is in a drive now is\n"
         "shown in parentheses), and the cartridges that are offline.  With --json, the\n"
         "world as export writes it (result.world), or the map (result.map).",
         0,
         0,
         {{"--map", nullptr, "draw each library's slots and drives and what each holds"}},
         runShow},
        {Kind::WorldOnly,
         "export",
         "[FILE]",
         "write the world as JSON",
         "Writes the world and rsmhost's configuration as one JSON document (format\n"
         "\"rsmhost world file\") to FILE, or to standard output; init-world --from reads\n"
         "it back.  With --json and no FILE, the document is result.document.",
         0,
         1,
         {},
         runExport},
        {Kind::WorldOnly,
         "requests",
         "",
         "list the open operator requests with their text and state",
         "Lists the operator requests that are open (submitted; eject submits them), each\n"
         "with its number, id, state, type and text.  satisfy and refuse take the number\n"
         "or the id.  --all lists the answered ones too.",
         0,
         0,
         {{"--all", nullptr, "list the completed and refused requests as well"}},
         runRequests},
        {Kind::WorldOnly,
         "satisfy",
         "ID",
         "complete an operator request, as RSM's operator does",
         "Completes the open operator request ID (its number in requests, or its id):\n"
         "the operator has done what it asked.  An eject request's cartridge stays where\n"
         "it is until remove takes it out.  Refused (exit 3) when the request is answered\n"
         "already.",
         1,
         1,
         {},
         runSatisfy},
        {Kind::WorldOnly,
         "refuse",
         "ID",
         "refuse an operator request",
         "Refuses the open operator request ID (its number in requests, or its id).\n"
         "Refused (exit 3) when the request is answered already.",
         1,
         1,
         {},
         runRefuse},
        {Kind::WorldOnly,
         "remove",
         "BARCODE",
         "take a cartridge out of its library, as the operator answers an eject",
         "Takes the cartridge BARCODE out of its library: it leaves its slot and is\n"
         "offline, in the pool it was in, until inject puts it back.  Refused (exit 3)\n"
         "when it is in a drive or offline already.",
         1,
         1,
         {},
         runRemove},
        {Kind::WorldOnly,
         "inject",
         "BARCODE",
         "put a new or returning cartridge into a library",
         "Puts the cartridge BARCODE into a slot of the library (--slot, or the free slot\n"
         "numbered lowest).  A cartridge the world knows returns into the pool that its\n"
         "label put it in; a bar code the world has never seen is a new blank cartridge\n"
         "of the library's first media type, in that type's Free pool.  Refused (exit 3)\n"
         "when the slot is taken, or the cartridge is in a library already.",
         1,
         1,
         {{"--slot", "N", "the slot to put it in (default: the free slot numbered lowest)"},
          {"--library", "NAME", "the library (default: the world's first)"}},
         runInject},
        {Kind::WorldOnly,
         "fail",
         "[OP]",
         "rehearse a fault: an RSM operation answers a result of your choosing",
         "Makes the operation OP (AllocateNtmsMedia, MountNtmsMedia, ... as the stand-in\n"
         "names them) answer --result instead of doing its work, on its nth call from now\n"
         "by any client of this world (--nth, default 1: the next), and on the K-1 calls\n"
         "after it (--count).  --nth 0 faults every call until fail --clear.  The faults\n"
         "live in the world's service: every process that works on this world meets\n"
         "them, and the service does not end for idleness while one waits for its\n"
         "call.  fail --clear forgets them all.",
         0,
         1,
         {{"--nth", "N", "the call from now that answers the fault (default 1; 0: every call)"},
          {"--result", "CODE", "what the call answers (default 4317, invalid operation)"},
          {"--count", "N", "how many calls in a row answer it (default 1)"},
          {"--clear", nullptr, "forget every pending fault"}},
         runFail},
        {Kind::Library,
         "open",
         "",
         "rsmLibInitialize: open a session on the library pool",
         "Opens a session on the library pool (--pool) and shows the pool's id, then\n"
         "closes the session again.",
         0,
         0,
         {},
         runOpen},
        {Kind::Library,
         "sweep",
         "",
         "rsmDismountAllDrives: dismount the application's volumes from all drives",
         "Calls rsmDismountAllDrives, which opens and closes a session of its own.",
         0,
         0,
         {},
         runSweep},
        {Kind::Library,
         "build-pool",
         "LIBRARY MEDIATYPE",
         "rsmBuildMediaPool: build the pools for a media type",
         "Builds the top pool, the instance top pool, the library pool LIBRARY for the\n"
         "media type MEDIATYPE and the import pools.  The session is opened on LIBRARY,\n"
         "which need not exist yet (rsmLibInitialize then answers 147).",
         2,
         2,
         {},
         runBuildPool},
        {Kind::Library,
         "destroy-pool",
         "LIBRARY",
         "rsmDestroyMediaPool: remove a library pool",
         "Removes the library pool LIBRARY below the instance top pool.",
         1,
         1,
         {},
         runDestroyPool},
        {Kind::Library,
         "allocate",
         "",
         "rsmAllocateFromScratch: allocate a new volume",
         "Allocates a volume from scratch media in the library pool and prints its ids;\n"
         "later commands take it as the volume obtained last.",
         0,
         0,
         {{"--tlim", "MS", "RSM's time limit for the allocation (default 60000)"}},
         runAllocate},
        {Kind::Library,
         "get",
         "NAME",
         "rsmGetSpecificVolser: obtain a volume by its name",
         "Obtains the volume NAME from the library pool or the application's import pool\n"
         "and prints its ids; later commands take it as the volume obtained last.",
         1,
         1,
         {{"--tlim", "MS", "RSM's time limit for the allocation (default 60000)"}},
         runGet},
        {Kind::Library,
         "delete",
         "NAME",
         "rsmDelete: release a volume by its name",
         "Releases the volume NAME of the library pool.",
         1,
         1,
         {},
         runDelete},
        {Kind::Library,
         "delete-id",
         "[VOLUME]",
         "rsmDeleteById: release a volume by its logical media id",
         kVolumeHelp,
         0,
         1,
         {},
         runDeleteById},
        {Kind::Library,
         "label",
         "NAME [VOLUME]",
         "rsmUpdateRsmDB: record a volume's name and ANSI label",
         "Names the volume's side NAME and hands RSM an 80-byte ANSI label (VOL1) with\n"
         "NAME as its volume serial (1 to 6 characters); the stand-in then knows the\n"
         "volume by NAME.\n\n"
         "VOLUME is a volume name (a side's label id, letter case aside), a cartridge's\n"
         "bar code, or an id {...} of a logical media, a side or a cartridge; without it\n"
         "the volume that allocate or get obtained last in this world.",
         1,
         2,
         {},
         runLabel},
        {Kind::Library,
         "mount",
         "[VOLUME]",
         "rsmMountMedia: mount a volume and show the drive's device name",
         kVolumeHelp,
         0,
         1,
         {{"--drive", "DRIVE", "the drive to mount in: its device name, name or id (default: any free drive)"},
          {"--options", "N", "RSM's mount options (default 3: read and write)"},
          {"--timeout", "MS", "RSM's time limit for the mount (default 60000)"}},
         runMount},
        {Kind::Library, "dismount", "[VOLUME]", "rsmDismount: dismount a volume", kVolumeHelp, 0, 1, {}, runDismount},
        {Kind::Library,
         "query",
         "NAME",
         "rsmQueryMedia: whether the volume's library is online",
         "Asks whether the library that holds the volume NAME of the library pool is an\n"
         "online library.",
         1,
         1,
         {},
         runQuery},
        {Kind::Library,
         "pdata",
         "[VOLUME]",
         "rsmGetPData: the cartridge's bar code and sequence number",
         kVolumeHelp,
         0,
         1,
         {},
         runPData},
        {Kind::Library,
         "eject",
         "NAME",
         "rsmEjectMedia: ask an operator to take the volume out",
         "Asks an operator, through an operator request, to take the volume NAME of the\n"
         "library pool out of its library; prints the request's text.",
         1,
         1,
         {},
         runEject},
        {Kind::Standalone,
         "trace",
         "FILE...",
         "read trace files: the calls, a summary, JSON or a timeline picture",
         "Reads trace files as the library writes them (lines of several threads and\n"
         "processes interleaved, a cut last line) and groups the lines of each thread\n"
         "into calls of the entry points: the thread, the start and the duration, the\n"
         "session and volume the lines name, the RSM calls with their results (a failed\n"
         "one marked !) and the call's result where the trace shows it.  A line that is\n"
         "not a trace line is counted and shown.  Calls appear as they end.  The filters\n"
         "apply to every output.  --json prints one document, --json-lines one record per\n"
         "line.  Exit status 5 when a file cannot be read, 4 when the picture cannot be\n"
         "written.",
         1,
         SIZE_MAX,
         {{"--thread", "N", "only the calls of this thread id"},
          {"--entry", "NAME", "only the calls of this entry point"},
          {"--since", "TIME", "only calls that start at or after TIME (YYYY-MM-DD[ HH:MM[:SS[.mmm]]])"},
          {"--until", "TIME", "only calls that start at or before TIME"},
          {"--failed", nullptr, "only failed calls"},
          {"--summary", nullptr, "the figures instead of the calls: per entry point, per RSM operation, retries"},
          {"--json-lines", nullptr, "one JSON record per line: calls, unreadable lines, the summary, the end"},
          {"--svg", "FILE", "also draw the timeline into FILE: a lane per thread, a bar per call"}},
         runTrace},
        {Kind::Standalone,
         "completion",
         "",
         "print rsmhost's bash completion",
         "Prints a bash completion of rsmhost's commands, options and fault operations,\n"
         "made from this rsmhost's own command table.  The installed one lives in\n"
         "share/bash-completion/completions/rsmhost; source the output to try it:\n"
         "  source <(rsmhost completion)",
         0,
         0,
         {},
         runCompletion},
    };
    return table;
}

const CommandSpec* findCommand(const std::string& name)
{
    for (const auto& command : commands())
        if (name == command.name) return &command;
    return nullptr;
}

} // namespace rsmhost
