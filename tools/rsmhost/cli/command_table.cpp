// The command table: each command with its arguments, options and help.
//
// The rows, in the order --help lists them:
//   help, demo, init-world      rsmhost itself and its worlds
//   service                     the world's service
//   config, show, export        the configuration and the world
//   requests ... fail           the operator's console
//   open ... eject              one entry point each (entryPoint; invoke, or run for open)
//   trace, completion           standalone: no world, no library
#include "commands/run.h"
#include "cli/completion.h"
#include "commands/handlers.h"
#include "commands/library_calls.h"
#include "commands/trace_command.h"

namespace rsmhost {

namespace {

// Shared help text for the commands that take nothing but an optional VOLUME: delete-id, mount,
// dismount and pdata use it as their whole help. The label row repeats the same three lines inside
// its own literal, because the compiler joins adjacent string literals but cannot join a literal
// to a pointer variable; a change of wording here has to be made there too. The pointer is set
// from a literal at compile time, so it is ready whenever commands() first builds its table, even
// if that happens during another object's static initialisation.
const char* const kVolumeHelp = "VOLUME is a volume name (a side's label id, letter case aside), a cartridge's\n"
                                "bar code, or an id {...} of a logical media, a side or a cartridge; without it\n"
                                "the volume that allocate or get obtained last in this world.";

} // namespace

// Hands out the one table that findCommand also searches. A row's fields must stay in the order in
// which CommandSpec declares them, since C++ designated initializers may skip a field but not
// reorder them; a skipped field takes its default. The rows come in two shapes: most carry run,
// while the Library rows name an entryPoint and carry invoke, and open alone has both entryPoint
// and run. volume.index counts arguments from zero: delete-id takes "[VOLUME]", so its index is 0,
// while label takes "NAME [VOLUME]", so its index is 1 and it allows one to two arguments.
const std::vector<CommandSpec>& commands()
{
    // Being a function-local static, the table is built once, on the first call, and the language
    // makes that safe when several threads call at the same time. Being const, it never grows or
    // moves afterwards, so pointers to its rows hold until static objects are destroyed at exit.
    // Defaults quoted in option texts, such as 60000 for --tlim, are only words here: no field
    // carries the number, and allocate and get each have their own copy of that text. A conflicts
    // pair may name an option that the row itself does not list, as --json in help, requests and
    // trace.
    static const std::vector<CommandSpec> table = {
        {.kind = Kind::Help,
         .name = "help",
         .arguments = "[COMMAND]",
         .summary = "describe rsmhost or one command",
         .help = "Prints the overall help, or the help of one command.  With --man, the manual\n"
                 "page rsmhost(1) in roff (man -l reads it); with --markdown, the table of\n"
                 "commands that the guides show.",
         .maxArgs = 1,
         .options = {{"--man", nullptr, "print the manual page rsmhost(1), made from this command table"},
                     {"--markdown", nullptr, "print the table of commands as the guides show it"}},
         .run = runHelp,
         .paged = true,
         .conflicts = {{"--man", "--markdown"}, {"--man", "--json"}, {"--markdown", "--json"}}},
        {.kind = Kind::Demo,
         .name = "demo",
         .summary = "run the whole way of one volume in a fresh temporary world",
         .help = "Builds the default world in a new temporary directory, switches the trace on\n"
                 "there and runs every entry point the way a host application uses them: build\n"
                 "the pools, open a session, sweep the drives, allocate and release, get a volume\n"
                 "back from the application's import pool, label, mount, dismount, query, read\n"
                 "the cartridge data, eject, release, remove the pool and close the session.\n"
                 "Prints every call with its code and status record, then the trace file.  The\n"
                 "--world option does not apply: the demo's world is stored in its directory.\n"
                 "Exit status 0 only when every call answered what the way expects.",
         .run = runDemo},
        {.kind = Kind::InitWorld,
         .name = "init-world",
         .summary = "make the world database: the default world, a large one, or one read from JSON",
         .help = "Makes the world database (--world).  Without options, the default world: one\n"
                 "ready library LIB1 with four drives and twenty slots, the media type LTO and\n"
                 "twelve cartridges VRX001 to VRX012 in Free\\LTO.  With --cartridges, --slots or\n"
                 "--drives, a world of that size: LIB1 with N cartridges (bar codes VRX001 on,\n"
                 "as wide as N needs) in slots 1 to N as far as there are slots.  With --from, the\n"
                 "world in a JSON file that export wrote (or a bare world of the stand-in), checked\n"
                 "whole first.  The configuration is Pools / Server / Main with the library pool\n"
                 "LIB1 (or the file's, or what --top, --appl, --instance and --pool say).  An\n"
                 "existing database is replaced only with --force; its service is ended first.",
         .options = {{"--force", nullptr, "replace an existing world"},
                     {"--from", "FILE", "read the world from this JSON file"},
                     {"--cartridges", "N", "the number of cartridges (default 12)"},
                     {"--slots", "N", "the number of slots (default 20, or N cartridges if more)"},
                     {"--drives", "N", "the number of drives (default 4)"}},
         .run = runInitWorld,
         .conflicts = {{"--from", "--cartridges"}, {"--from", "--slots"}, {"--from", "--drives"}}},
        {.kind = Kind::Service,
         .name = "service",
         .arguments = "start|stop|status",
         .summary = "start, stop or ask the world's service",
         .help = "start: starts the world's service (rsmsimd) unless it runs; with --tcp it\n"
                 "serves on a port of 127.0.0.1 too, for programs under Wine, also when it runs\n"
                 "already; with --web it serves the operator's console too and prints its\n"
                 "address with the token that admits a browser, as web does.  A service started\n"
                 "here does not end for idleness unless --idle says after how many seconds (0:\n"
                 "never).  stop: asks it to end and waits until it has.  status: its process id,\n"
                 "world, socket, TCP port, uptime, connections, sessions, idle time left and the\n"
                 "console's address without its token (web prints it with the token); exit\n"
                 "status 6 when none runs.  Every command that needs the service starts it by\n"
                 "itself; these are for an operator.",
         .minArgs = 1,
         .maxArgs = 1,
         .options = {{"--tcp", nullptr, "start: serve on TCP (127.0.0.1) as well"},
                     {"--web", nullptr, "start: serve the operator's console and print its address"},
                     {"--idle", "SECONDS", "start: end after this long without a client (0: never, the default)"}},
         .run = runService},
        {.kind = Kind::WorldOnly,
         .name = "config",
         .summary = "store --top, --appl, --instance and --pool beside the world",
         .help = "Stores the configuration options given with it beside the world, where later\n"
                 "commands take them from, and prints the configuration.",
         .run = runConfig},
        {.kind = Kind::WorldOnly,
         .name = "show",
         .summary = "print the world: libraries, drives, pools and their volumes, cartridges",
         .help = "Prints the stand-in's world as tables.  With --map, a picture of each library\n"
                 "instead: its drives with what each holds, its slots five to a row with the\n"
                 "cartridge in each (a cartridge at home in a slot that is in a drive now is\n"
                 "shown in parentheses), and the cartridges that are offline.  With --json, the\n"
                 "world as export writes it (result.world), or the map (result.map).  --library,\n"
                 "--pool and --volume narrow every output to one library, one pool or one\n"
                 "volume's cartridge, with the objects around it; describe tells all about one.",
         .options = {{"--map", nullptr, "draw each library's slots and drives and what each holds"},
                     {"--library", "NAME", "only this library: its drives, slots and cartridges"},
                     {"--pool", "PATH", "only this pool (Pools\\Main\\LIB1): its cartridges and where they are"},
                     {"--volume", "VOLUME", "only the cartridge of this volume, bar code or id"}},
         .run = runShow,
         .paged = true,
         .conflicts = {{"--library", "--pool"}, {"--library", "--volume"}, {"--pool", "--volume"}}},
        {.kind = Kind::WorldOnly,
         .name = "describe",
         .arguments = "BARCODE|VOLUME|ID",
         .summary = "all the world knows of one cartridge and its sides",
         .help = "Describes the cartridge that the argument names: its bar code, a volume name\n"
                 "(a side's label id) or an id {...} of a logical media, a side or a cartridge.\n"
                 "Prints its id, sequence number, library, where it is (a slot, a drive, or\n"
                 "offline), its home slot, its pool, and each side with its label and logical\n"
                 "media.  With --json, result.cartridge.  Exit status 5 when it names nothing.",
         .minArgs = 1,
         .maxArgs = 1,
         .run = runDescribe},
        {.kind = Kind::WorldOnly,
         .name = "export",
         .arguments = "[FILE]",
         .summary = "write the world as JSON",
         .help = "Writes the world and rsmhost's configuration as one JSON document (format\n"
                 "\"rsmhost world file\") to FILE, or to standard output; init-world --from reads\n"
                 "it back.  With --json and no FILE, the document is result.document.",
         .maxArgs = 1,
         .run = runExport},
        {.kind = Kind::WorldOnly,
         .name = "requests",
         .summary = "list the open operator requests with their text and state",
         .help = "Lists the operator requests that are open (submitted; eject submits them), each\n"
                 "with its number, id, state, age (how long since it was submitted: <1m, 5m,\n"
                 "2h5m, 3d4h), type and text.  satisfy and refuse take the number or the id.\n"
                 "--all lists the answered ones too.  --watch lists them again whenever they\n"
                 "change (on a terminal, in place, as the ages move on), as an operator's\n"
                 "console does, until interrupted.",
         .options = {{"--all", nullptr, "list the completed and refused requests as well"},
                     {"--watch", nullptr, "list them again whenever they change, until interrupted"},
                     {"--interval", "MS", "with --watch, how often to look (default 2000)"}},
         .run = runRequests,
         .paged = true,
         .conflicts = {{"--watch", "--json"}, {"--interval", "--json"}}},
        {.kind = Kind::WorldOnly,
         .name = "satisfy",
         .arguments = "ID",
         .summary = "complete an operator request, as RSM's operator does",
         .help = "Completes the open operator request ID (its number in requests, or its id):\n"
                 "the operator has done what it asked.  An eject request's cartridge stays where\n"
                 "it is until remove takes it out.  Refused (exit 3) when the request is answered\n"
                 "already.",
         .minArgs = 1,
         .maxArgs = 1,
         .run = runSatisfy},
        {.kind = Kind::WorldOnly,
         .name = "refuse",
         .arguments = "ID",
         .summary = "refuse an operator request",
         .help = "Refuses the open operator request ID (its number in requests, or its id).\n"
                 "Refused (exit 3) when the request is answered already.",
         .minArgs = 1,
         .maxArgs = 1,
         .run = runRefuse},
        {.kind = Kind::WorldOnly,
         .name = "remove",
         .arguments = "BARCODE",
         .summary = "take a cartridge out of its library, as the operator answers an eject",
         .help = "Takes the cartridge BARCODE out of its library: it leaves its slot and is\n"
                 "offline, in the pool it was in, until inject puts it back.  Refused (exit 3)\n"
                 "when it is in a drive or offline already.",
         .minArgs = 1,
         .maxArgs = 1,
         .run = runRemove},
        {.kind = Kind::WorldOnly,
         .name = "inject",
         .arguments = "BARCODE",
         .summary = "put a new or returning cartridge into a library",
         .help = "Puts the cartridge BARCODE into a slot of the library (--slot, or the free slot\n"
                 "numbered lowest).  A cartridge the world knows returns into the pool that its\n"
                 "label put it in; a bar code the world has never seen is a new blank cartridge\n"
                 "of the library's first media type, in that type's Free pool.  Refused (exit 3)\n"
                 "when the slot is taken, or the cartridge is in a library already.",
         .minArgs = 1,
         .maxArgs = 1,
         .options = {{"--slot", "N", "the slot to put it in (default: the free slot numbered lowest)"},
                     {"--library", "NAME", "the library (default: the world's first)"}},
         .run = runInject},
        {.kind = Kind::WorldOnly,
         .name = "attach",
         .arguments = "LIBRARY URL",
         .summary = "attach a library to a real changer (SCSI over iSCSI)",
         .help = "Binds the library LIBRARY to the media changer at URL\n"
                 "(iscsi://[USER%PASSWORD@]HOST[:PORT]/TARGET-IQN/LUN), its drives in order to\n"
                 "the changer's data transfer elements (--drives DEVICE=LUN,...: the name the host\n"
                 "opens the drive by, and the drive's LUN on the same target), its slots by number\n"
                 "to the storage elements.  Elements the world lacks are added, drives and slots\n"
                 "the changer lacks are disabled, and an inventory follows.  From then on the\n"
                 "world's service moves the library's cartridges in the changer, and records a move\n"
                 "only once the changer has made it.  Only a world kept by its service drives a\n"
                 "changer.  URL - reads the URL from standard input, so that a password in it\n"
                 "stays off the command line.  Refused (exit 3) when the changer cannot be\n"
                 "reached.",
         .minArgs = 2,
         .maxArgs = 2,
         .options = {{"--drives", "DEVICE=LUN,...", "each drive's device name and LUN, in order"},
                     {"--timeout", "SECONDS", "the time-out of every command to the changer (default 60)"}},
         .run = runAttach},
        {.kind = Kind::WorldOnly,
         .name = "changer",
         .arguments = "LIBRARY",
         .summary = "show the changer a library is attached to",
         .help = "Shows the binding of LIBRARY: the changer (without credentials), each drive's\n"
                 "device name, LUN and element address, each slot's element address and the\n"
                 "import/export ports.  Refused (exit 3) when the library is attached to none.",
         .minArgs = 1,
         .maxArgs = 1,
         .run = runChanger},
        {.kind = Kind::WorldOnly,
         .name = "inventory",
         .arguments = "LIBRARY",
         .summary = "read a changer's element map again and put the world right",
         .help = "Reads the element map of the changer that LIBRARY is attached to and puts the\n"
                 "world right in one step: a known bar code in another element moves there, an\n"
                 "unknown one becomes a new cartridge as inject makes one, a known cartridge the\n"
                 "changer no longer holds (or holds in a port) goes offline, elements that appear\n"
                 "or vanish are added or disabled.  Nothing allocated is lost.  The service does\n"
                 "the same each time it starts.",
         .minArgs = 1,
         .maxArgs = 1,
         .run = runInventory},
        {.kind = Kind::WorldOnly,
         .name = "fail",
         .arguments = "[OP]",
         .summary = "rehearse a fault: an RSM operation answers a result of your choosing",
         .help = "Makes the operation OP (AllocateNtmsMedia, MountNtmsMedia, ... as the stand-in\n"
                 "names them) answer --result instead of doing its work, on its nth call from now\n"
                 "by any client of this world (--nth, default 1: the next), and on the K-1 calls\n"
                 "after it (--count).  --nth 0 faults every call until fail --clear.  The faults\n"
                 "live in the world's service: every process that works on this world meets\n"
                 "them, and the service does not end for idleness while one waits for its\n"
                 "call.  fail --list lists them, fail --clear forgets them all.  The\n"
                 "operations: AllocateNtmsMedia, CloseNtmsSession, CreateNtmsMediaPool,\n"
                 "DeallocateNtmsMedia, DeleteNtmsMediaPool, DismountNtmsMedia,\n"
                 "EnumerateNtmsObject, GetNtmsObjectInformation, MountNtmsMedia,\n"
                 "MoveToNtmsMediaPool, OpenNtmsSession, SetNtmsObjectInformation,\n"
                 "SubmitNtmsOperatorRequestA, SubmitNtmsOperatorRequestW, UpdateNtmsOmidInfo.",
         .maxArgs = 1,
         .options = {{"--nth", "N", "the call from now that answers the fault (default 1; 0: every call)"},
                     {"--result", "CODE", "what the call answers (default 4317, invalid operation)"},
                     {"--count", "N", "how many calls in a row answer it (default 1)"},
                     {"--clear", nullptr, "forget every pending fault, and list what was forgotten"},
                     {"--list", nullptr, "list the pending faults"}},
         .run = runFail},
        {.kind = Kind::WorldOnly,
         .name = "web",
         .summary = "open the operator's console in a browser: print its address",
         .help = "Asks the world's service for its operator's console, starting it there if it\n"
                 "is not yet, and prints its address on 127.0.0.1 with the token that admits a\n"
                 "browser: the libraries, the pools and their volumes, the operator requests with\n"
                 "Satisfy and Refuse, the recent RSM calls of every client, the faults, and a\n"
                 "trace file as a timeline.  The address is also in the world's FILE.web\n"
                 "(mode 0600).  service start --web starts the service with its console, as\n"
                 "RSMSIM_WEB=1 does from any client.",
         .run = runWeb},
        {.kind = Kind::Library,
         .name = "open",
         .summary = "open a session on the library pool",
         .help = "Opens a session on the library pool (--pool) and shows the pool's id, then\n"
                 "closes the session again.",
         .run = runOpen,
         .entryPoint = "rsmLibInitialize"},
        {.kind = Kind::Library,
         .name = "sweep",
         .summary = "dismount the application's volumes from all drives",
         .help = "Calls rsmDismountAllDrives, which opens and closes a session of its own.",
         .entryPoint = "rsmDismountAllDrives",
         .session = SessionOn::NoPool,
         .invoke = callSweep},
        {.kind = Kind::Library,
         .name = "build-pool",
         .arguments = "LIBRARY MEDIATYPE",
         .summary = "build the pools for a media type",
         .help = "Builds the top pool, the instance top pool, the library pool LIBRARY for the\n"
                 "media type MEDIATYPE and the import pools.  The session is opened on LIBRARY,\n"
                 "which need not exist yet (rsmLibInitialize then answers 147).",
         .minArgs = 2,
         .maxArgs = 2,
         .entryPoint = "rsmBuildMediaPool",
         .session = SessionOn::LibraryArgument,
         .invoke = callBuildPool},
        {.kind = Kind::Library,
         .name = "destroy-pool",
         .arguments = "LIBRARY",
         .summary = "remove a library pool",
         .help = "Removes the library pool LIBRARY below the instance top pool.",
         .minArgs = 1,
         .maxArgs = 1,
         .entryPoint = "rsmDestroyMediaPool",
         .session = SessionOn::LibraryArgument,
         .hint = HintAbout::Pool,
         .invoke = callDestroyPool},
        {.kind = Kind::Library,
         .name = "allocate",
         .summary = "allocate a new volume",
         .help = "Allocates a volume from scratch media in the library pool and prints its ids;\n"
                 "later commands take it as the volume obtained last.",
         .options = {{"--tlim", "MS", "RSM's time limit for the allocation (default 60000)"}},
         .entryPoint = "rsmAllocateFromScratch",
         .invoke = callAllocate},
        {.kind = Kind::Library,
         .name = "get",
         .arguments = "NAME",
         .summary = "obtain a volume by its name",
         .help = "Obtains the volume NAME from the library pool or the application's import pool\n"
                 "and prints its ids; later commands take it as the volume obtained last.",
         .minArgs = 1,
         .maxArgs = 1,
         .options = {{"--tlim", "MS", "RSM's time limit for the allocation (default 60000)"}},
         .entryPoint = "rsmGetSpecificVolser",
         .hint = HintAbout::NameArgument,
         .invoke = callGet},
        {.kind = Kind::Library,
         .name = "delete",
         .arguments = "NAME",
         .summary = "release a volume by its name",
         .help = "Releases the volume NAME of the library pool.",
         .minArgs = 1,
         .maxArgs = 1,
         .entryPoint = "rsmDelete",
         .hint = HintAbout::NameArgument,
         .invoke = callDelete},
        {.kind = Kind::Library,
         .name = "delete-id",
         .arguments = "[VOLUME]",
         .summary = "release a volume by its logical media id",
         .help = kVolumeHelp,
         .maxArgs = 1,
         .entryPoint = "rsmDeleteById",
         .volume = {.index = 0},
         .hint = HintAbout::Volume,
         .invoke = callDeleteById},
        {.kind = Kind::Library,
         .name = "label",
         .arguments = "NAME [VOLUME]",
         .summary = "record a volume's name and ANSI label",
         .help = "Names the volume's side NAME and hands RSM an 80-byte ANSI label (VOL1) with\n"
                 "NAME as its volume serial (1 to 6 characters); the stand-in then knows the\n"
                 "volume by NAME.\n\n"
                 "VOLUME is a volume name (a side's label id, letter case aside), a cartridge's\n"
                 "bar code, or an id {...} of a logical media, a side or a cartridge; without it\n"
                 "the volume that allocate or get obtained last in this world.",
         .minArgs = 1,
         .maxArgs = 2,
         .entryPoint = "rsmUpdateRsmDB",
         .volume = {.index = 1},
         .hint = HintAbout::Volume,
         .invoke = callLabel},
        {.kind = Kind::Library,
         .name = "mount",
         .arguments = "[VOLUME]",
         .summary = "mount a volume and show the drive's device name",
         .help = kVolumeHelp,
         .maxArgs = 1,
         .options = {{"--drive", "DRIVE",
                      "the drive to mount in: its device name, name or id (default: any free drive)"},
                     {"--options", "N", "RSM's mount options (default 3: read and write)"},
                     {"--timeout", "MS", "RSM's time limit for the mount (default 60000)"}},
         .entryPoint = "rsmMountMedia",
         .volume = {.index = 0},
         .hint = HintAbout::Volume,
         .prepare = prepareMount,
         .invoke = callMount},
        {.kind = Kind::Library,
         .name = "dismount",
         .arguments = "[VOLUME]",
         .summary = "dismount a volume",
         .help = kVolumeHelp,
         .maxArgs = 1,
         .entryPoint = "rsmDismount",
         .volume = {.index = 0},
         .hint = HintAbout::Volume,
         .invoke = callDismount},
        {.kind = Kind::Library,
         .name = "query",
         .arguments = "NAME",
         .summary = "whether the volume's library is online",
         .help = "Asks whether the library that holds the volume NAME of the library pool is an\n"
                 "online library.",
         .minArgs = 1,
         .maxArgs = 1,
         .entryPoint = "rsmQueryMedia",
         .hint = HintAbout::NameArgument,
         .invoke = callQuery},
        {.kind = Kind::Library,
         .name = "pdata",
         .arguments = "[VOLUME]",
         .summary = "the cartridge's bar code and sequence number",
         .help = kVolumeHelp,
         .maxArgs = 1,
         .entryPoint = "rsmGetPData",
         .volume = {.index = 0, .allocated = false},
         .hint = HintAbout::Volume,
         .invoke = callPData},
        {.kind = Kind::Library,
         .name = "eject",
         .arguments = "NAME",
         .summary = "ask an operator to take the volume out",
         .help = "Asks an operator, through an operator request, to take the volume NAME of the\n"
                 "library pool out of its library; prints the request's text.",
         .minArgs = 1,
         .maxArgs = 1,
         .entryPoint = "rsmEjectMedia",
         .hint = HintAbout::NameArgument,
         .invoke = callEject},
        {.kind = Kind::Standalone,
         .name = "trace",
         .arguments = "FILE...",
         .summary = "read trace files: the calls, a summary, JSON or a timeline picture",
         .help = "Reads trace files as the library writes them (lines of several threads and\n"
                 "processes interleaved, a cut last line) and groups the lines of each thread\n"
                 "into calls of the entry points: the thread, the start and the duration, the\n"
                 "session and volume the lines name, the RSM calls with their results (a failed\n"
                 "one marked !) and the call's result where the trace shows it.  A line that is\n"
                 "not a trace line is counted and shown.  Calls appear as they end.  The filters\n"
                 "apply to every output.  --json prints one document, --json-lines one record per\n"
                 "line.  --follow keeps reading one file as it grows and shows each call once\n"
                 "its thread starts another or the file has been quiet for a second.  A FILE\n"
                 "- is standard input.  Reading goes on several threads (--threads); the output\n"
                 "is the same, in the same order, with any number.  The listing names every\n"
                 "result and shows a routine's line above the calls it made.  Exit status 5\n"
                 "when a file cannot be read, 4 when the picture cannot be written.",
         .minArgs = 1,
         .maxArgs = SIZE_MAX,
         .options =
             {{"--thread", "N", "only the calls of this thread id"},
              {"--entry", "NAME", "only the calls of this entry point"},
              {"--since", "TIME", "only calls that start at or after TIME (YYYY-MM-DD[ HH:MM[:SS[.mmm]]])"},
              {"--until", "TIME", "only calls that start at or before TIME"},
              {"--failed", nullptr, "only failed calls"},
              {"--summary", nullptr, "the figures instead of the calls: per entry point, per RSM operation, retries"},
              {"--json-lines", nullptr, "one JSON record per line: calls, unreadable lines, the summary, the end"},
              {"--svg", "FILE", "also draw the timeline into FILE: a lane per thread, a bar per call"},
              {"--follow", nullptr,
               "keep reading as the file grows, as tail -f does: each call once it ends (until interrupted)"},
              {"--threads", "N", "read with N threads (default: as many as there are processors, up to 4; 1 to 64)"}},
         .run = runTrace,
         .paged = true,
         .conflicts = {{"--json", "--json-lines"},
                       {"--follow", "--json"},
                       {"--follow", "--summary"},
                       {"--follow", "--svg"},
                       {"--follow", "--threads"}}},
        {.kind = Kind::Standalone,
         .name = "completion",
         .arguments = "[SHELL]",
         .summary = "print rsmhost's completion for bash, zsh or fish",
         .help = "Prints the completion of rsmhost for SHELL (bash, the default; zsh; fish),\n"
                 "made from this rsmhost's own command table: commands, options, fault\n"
                 "operations, and from the world the command line names, request ids, bar\n"
                 "codes, volumes, drives, libraries and pools.  The installed ones live in\n"
                 "share/bash-completion/completions/rsmhost, share/zsh/vendor-completions/_rsmhost\n"
                 "and share/fish/vendor_completions.d/rsmhost.fish; to try one:\n"
                 "  source <(rsmhost completion)\n"
                 "--values KIND prints what the world offers for KIND (requests, barcodes,\n"
                 "volumes, cartridges, drives, libraries, pools), one to a line; a world that\n"
                 "does not exist offers nothing and is not made.",
         .maxArgs = 1,
         .options = {{"--values", "KIND", "print the world's values of KIND, one to a line"}},
         .run = runCompletion},
    };
    // Returned by reference, so each caller sees the same rows. findCommand depends on this: it
    // gives away the address of a row, which would dangle as soon as it returned if this function
    // handed back a copy of the vector. A caller that stores the result in a plain auto variable
    // copies the whole table, and addresses taken from that copy last only as long as the copy
    // does.
    return table;
}

// Looks a command up by its full name. The comparison is by content, exact and case-sensitive,
// with no abbreviations: "delete" finds its own row and not delete-id, while "Mount" and "moun"
// find nothing. The result points into the static table, so the caller must not free it and may
// keep it for the rest of the run, but has to test it for null before using it.
const CommandSpec* findCommand(const std::string& name)
{
    // The loop variable has to be a reference: with a plain auto, the address returned below would
    // be that of a per-iteration copy that is gone once the function returns. Rows are tried in
    // table order and the first match ends the search, so "show" passes help, demo, init-world,
    // service and config and stops at the sixth row. The names are all different now; a second row
    // with a name already used would still be in the table but could not be reached through this
    // function.
    for (const auto& command : commands())
        if (name == command.name) return &command;
    // Reached only after every row has been compared, so null means that no command has this name.
    // An empty name ends here as well, because each row has a non-empty one. There is no fallback
    // row: what to do about an unknown command is left to the caller.
    return nullptr;
}

} // namespace rsmhost
