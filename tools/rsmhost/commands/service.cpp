// `service start|stop|status`: the world's service for an operator.
#include "commands/handlers.h"

#include <rsmsim/client.h>

#include <cstdlib>

namespace rsmhost {

namespace {

// Divisions drop the remainder and each unit runs to twice the next one: 119 gives "119 s", 120
// gives "2 min", 7199 gives "119 min" and 9000 gives "2 h 30 min".
std::string duration(unsigned long long seconds)
{
    if (seconds < 120) return std::to_string(seconds) + " s";
    if (seconds < 7200) return std::to_string(seconds / 60) + " min";
    return std::to_string(seconds / 3600) + " h " + std::to_string(seconds / 60 % 60) + " min";
}

// The console's address goes out with its token only where it was asked
// for (start --web, as rsmhost web does); status, whose output is shown and
// pasted about, names it without: the token admits whoever holds it.
int report(Run& run, const rsmsim::ServiceStatus& status, const std::string& consoleWithToken = "")
{
    if (run.out.json()) {
        auto& result = run.out.result();
        result["pid"] = status.pid;
        result["world"] = status.world;
        result["socket"] = status.socket;
        result["tcpPort"] = status.tcpPort;
        result["uptimeSeconds"] = status.uptimeSeconds;
        result["connections"] = status.connections;
        result["sessions"] = status.sessions;
        result["idleSecondsLeft"] = status.idleSecondsLeft; // -1: never
        // Without a console the member is still there, as null, so a JSON reader finds the same
        // key either way.
        result["console"] =
            status.console.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(status.console);
        if (!consoleWithToken.empty()) result["address"] = consoleWithToken;
        return kExitSuccess;
    }
    run.out.value("pid", std::to_string(status.pid));
    run.out.value("world", status.world);
    run.out.value("socket", status.socket);
    // Port 0 stands for a service that does not listen on TCP.
    run.out.value("tcp", status.tcpPort ? "127.0.0.1:" + std::to_string(status.tcpPort) : "no");
    run.out.value("uptime", duration(status.uptimeSeconds));
    run.out.value("connections", std::to_string(status.connections));
    run.out.value("sessions", std::to_string(status.sessions));
    std::string idle = "never";
    // A negative count means the service never ends by itself; it has to be ruled out before the
    // cast to unsigned, which would turn -1 into a huge time. While clients are connected the
    // count is not shown.
    if (status.idleSecondsLeft >= 0)
        idle = status.connections > 0 ? "not while clients are connected"
                                      : "in " + duration(static_cast<unsigned long long>(status.idleSecondsLeft));
    run.out.value("idle end", idle);
    run.out.value("console", status.console.empty() ? "no" : status.console);
    if (!consoleWithToken.empty())
        run.out.text("the operator's console of " + run.invocation.world + ": open " + consoleWithToken +
                     "\n(the token admits a browser on this machine)");
    return kExitSuccess;
}

// Brings the service up if none answers, adds TCP and the console where asked, then reports a
// fresh status. Each step that fails complains and ends with kExitUnreachable, leaving whatever
// the earlier steps started.
int start(Run& run)
{
    const std::string& world = run.invocation.world;
    rsmsim::ServiceStatus status;
    std::string error;
    // A failure here is the ordinary case of no service yet, so its error text is not shown.
    if (!rsmsim::worldServiceStatus(world, status, error)) {
        // The service inherits what it is to do from the environment of
        // the client that starts it.
        std::string idle = run.invocation.has("--idle") ? run.invocation.options.at("--idle") : "0";
        ::setenv("RSMSIM_IDLE_SECONDS", idle.c_str(), 1);
        // Both variables have to be set before useWorld, since the service takes its environment
        // when it is started.
        if (run.invocation.has("--tcp")) ::setenv("RSMSIM_TCP", "1", 1);
        if (!rsmsim::useWorld(world, error)) {
            complain(error);
            return kExitUnreachable;
        }
        rsmsim::useLocalWorld(); // the service stays; this connection need not
    } else if (run.invocation.has("--tcp")) {
        // A service already running cannot be reached through the environment, so TCP is requested
        // by a call. The port is not used from here, as the status read below carries it.
        unsigned port = 0;
        if (!rsmsim::serveWorldOnTcp(world, port, error)) {
            complain(error);
            return kExitUnreachable;
        }
    }
    std::string console;
    // Without --web the console text stays empty, and report then leaves the address out.
    if (run.invocation.has("--web") && !rsmsim::openWorldConsole(world, console, error)) {
        complain("the world's service cannot serve its console: " + error);
        return kExitUnreachable;
    }
    // The status is read again because the first one is either unfilled or older than the TCP port
    // and console opened since.
    if (!rsmsim::worldServiceStatus(world, status, error)) {
        complain(error);
        return kExitUnreachable;
    }
    return report(run, status, console);
}

} // namespace

// The options are checked before the action is, so a misplaced option is refused before anything
// starts or stops, and an unknown action with --tcp gets the complaint about --tcp. At least one
// argument must be present.
int runService(Run& run)
{
    const std::string& action = run.invocation.args[0];
    const std::string& world = run.invocation.world;
    for (const char* startOnly : {"--tcp", "--web"})
        if (action != "start" && run.invocation.has(startOnly)) {
            complain(std::string(startOnly) + " goes with service start");
            return kExitUsage;
        }
    if (run.invocation.has("--idle")) {
        const std::string& idle = run.invocation.options.at("--idle");
        // The empty text needs its own test, because find_first_not_of finds nothing wrong in it.
        // Nine digits at most keep the number to 999999999, within 32 bits; "-5" and "1.5" fail on
        // their characters.
        if (action != "start" || idle.empty() || idle.size() > 9 ||
            idle.find_first_not_of("0123456789") != std::string::npos) {
            complain("--idle SECONDS goes with service start, SECONDS a number (0: never)");
            return kExitUsage;
        }
    }
    std::string error;
    if (action == "start") return start(run);
    if (action == "stop") {
        rsmsim::ServiceStatus status;
        // Asked before the stop, since afterwards there is no service left to give its process id.
        // Having found none is no error: the stop is still called, and if it succeeds the command
        // does too, with "stopped" false.
        bool ran = rsmsim::worldServiceStatus(world, status, error);
        if (!rsmsim::stopWorldService(world, error)) {
            complain(error);
            return kExitUnreachable;
        }
        run.out.text(ran ? "stopped the service of " + world + " (process " + std::to_string(status.pid) + ")"
                         : "no service served " + world);
        run.out.result()["stopped"] = ran;
        return kExitSuccess;
    }
    if (action == "status") {
        rsmsim::ServiceStatus status;
        if (!rsmsim::worldServiceStatus(world, status, error)) {
            complain(error);
            // The result is filled in on this path too, so JSON output says that nothing is
            // running although the exit status is a failure.
            run.out.result()["running"] = false;
            return kExitUnreachable;
        }
        run.out.result()["running"] = true;
        return report(run, status);
    }
    complain("service takes start, stop or status, not " + action);
    return kExitUsage;
}

} // namespace rsmhost
