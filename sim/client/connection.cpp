// The process's connection to the service of its world, apart from how it
// is made: where the world lives, one request and its answer at a time,
// and a connection that breaks made anew, its sessions opened again and
// the request sent again under the same id, so that a change is done once
// and answered whatever moment the service died at.  A service that stops
// answering (it says every second that it is still at work) is given up
// after the time-out.  The transports are beside it (link.h).
#include "client/link.h"

#include "client/client.h"
#include "form/named_world.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <stdexcept>
#include <thread>

namespace rsmsim::client {

namespace {

using Clock = std::chrono::steady_clock;

// How long a connection that broke is made anew before the request is
// given up: long enough for a service to be started again more than once.
constexpr auto kResendWindow = std::chrono::seconds(60);

enum class Outcome { Answered, Broken, TimedOut };

// Sends a request and reads its answer, past the Working frames; the
// service is given the silence limit and the operation's own wait between
// two frames.
Outcome roundTrip(Link& l, const std::string& request, unsigned allowanceMs, std::string& answer)
{
    wire::Socket fd = l.fd;
    if (!wire::sendMessage(fd, request)) return Outcome::Broken;
    unsigned limit = silenceLimitMs() + allowanceMs;
    for (;;) {
        if (!l.answers.wait(fd, limit)) return Outcome::TimedOut;
        if (wire::receiveMessage(fd, answer) != wire::Received::Message) return Outcome::Broken;
        if (answer.size() == 1 && static_cast<wire::Status>(answer[0]) == wire::Status::Working) continue;
        return Outcome::Answered;
    }
}

// Opens the process's sessions again on a new connection.  A session that
// does not open again stays the caller's, and its requests answer that
// the handle is not valid.
Outcome reopenSessions(Link& l)
{
    for (auto& [caller, kept] : l.sessions) {
        wire::Writer request;
        request(wire::Proc::OpenSession, wire::OpenIn{kept.application, kept.options});
        std::string answer;
        Outcome outcome = roundTrip(l, request.bytes(), 0, answer);
        if (outcome != Outcome::Answered) return outcome;
        wire::Reader reader(answer);
        wire::Status status{};
        wire::OpenOut out;
        kept.service =
            reader(status, out) && reader.finished() && status == wire::Status::Ok ? out.session : INVALID_HANDLE_VALUE;
    }
    l.sessionsOpened = true;
    return Outcome::Answered;
}

// Why a world cannot be reached, on stderr once for each new reason: a
// host application has no other place to say it.
void say(Link& l, const std::string& why)
{
    if (why == l.lastSaid) return;
    l.lastSaid = why;
    std::fprintf(stderr, "rsmsim: RSMSIM_WORLD=%s: %s\n", l.world.c_str(), why.c_str());
}

} // namespace

unsigned silenceLimitMs()
{
    const char* named = std::getenv("RSMSIM_TIMEOUT_SECONDS");
    long seconds = named && *named ? std::strtol(named, nullptr, 10) : 30;
    return static_cast<unsigned>(seconds > 0 && seconds < 86400 ? seconds * 1000 : 30000);
}

Link& link()
{
    static Link* l = [] {
        static Link made;
        made.clientId = newClientId();
        watchLink(made);
        return &made;
    }();
    return *l;
}

void decide(Link& l)
{
    if (l.where != Where::Undecided) return;
    l.world = namedServiceWorld();
    l.where = l.world.empty() ? Where::Local : Where::Remote;
}

void disconnect(Link& l)
{
    if (l.fd != kNoSocket) closeSocket(l.fd);
    l.fd = kNoSocket;
    l.sessionsOpened = l.sessions.empty();
}

std::string newClientId()
{
    std::random_device device;
    std::seed_seq seed{device(), device(), device(), device(),
                       static_cast<unsigned>(Clock::now().time_since_epoch().count())};
    std::mt19937_64 random(seed);
    std::string id;
    while (id.size() < wire::kClientIdBytes) {
        std::uint64_t bits = random();
        for (int i = 0; i < 8 && id.size() < wire::kClientIdBytes; ++i)
            id.push_back(static_cast<char>((bits >> (8 * i)) & 0xFF));
    }
    return id;
}

bool remote()
{
    Link& l = link();
    std::lock_guard<std::mutex> hold(l.lock);
    decide(l);
    return l.where == Where::Remote;
}

std::optional<std::string> exchange(const std::function<std::string()>& encode, unsigned allowanceMs,
                                    std::string& error)
{
    Link& l = link();
    std::lock_guard<std::mutex> hold(l.lock);
    wire::Writer envelope;
    envelope(wire::Proc::Once, l.clientId, ++l.sequence);
    auto giveUp = Clock::now() + kResendWindow;
    for (bool again = false;; again = true) {
        if (again && Clock::now() > giveUp) {
            error = "the service of " + l.world + " went away and did not come back";
            say(l, error);
            return std::nullopt;
        }
        if (again) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (l.fd == kNoSocket) {
            l.fd = connectService(l.world, error);
            if (l.fd == kNoSocket) {
                // A service that was killed may be starting again: a request
                // in flight waits for it; a first one reports at once.
                if (again) continue;
                say(l, error);
                return std::nullopt;
            }
        }
        Outcome outcome = l.sessionsOpened ? Outcome::Answered : reopenSessions(l);
        std::string answer;
        if (outcome == Outcome::Answered) outcome = roundTrip(l, envelope.bytes() + encode(), allowanceMs, answer);
        if (outcome == Outcome::Answered) {
            l.lastSaid.clear();
            return answer;
        }
        disconnect(l);
        if (outcome == Outcome::TimedOut) {
            error = "the service of " + l.world + " did not answer for " +
                    std::to_string((silenceLimitMs() + allowanceMs) / 1000) + " seconds (is it stopped?)";
            say(l, error);
            return std::nullopt;
        }
    }
}

HANDLE serviceSession(HANDLE caller)
{
    const Link& l = link();
    auto kept = l.sessions.find(reinterpret_cast<std::uintptr_t>(caller));
    return kept == l.sessions.end() ? caller : kept->second.service;
}

HANDLE keepSession(HANDLE service, const std::optional<std::string>& application, DWORD options)
{
    Link& l = link();
    std::lock_guard<std::mutex> hold(l.lock);
    // The caller's handle is the service's own, unless a session of an
    // earlier connection holds that number already.
    std::uintptr_t caller = reinterpret_cast<std::uintptr_t>(service);
    while (l.sessions.count(caller))
        caller = l.sessions.rbegin()->first + 1;
    l.sessions[caller] = KeptSession{service, application, options};
    return reinterpret_cast<HANDLE>(caller);
}

void forgetSession(HANDLE caller)
{
    Link& l = link();
    std::lock_guard<std::mutex> hold(l.lock);
    l.sessions.erase(reinterpret_cast<std::uintptr_t>(caller));
}

bool holdsSession(HANDLE caller)
{
    Link& l = link();
    std::lock_guard<std::mutex> hold(l.lock);
    return l.sessions.count(reinterpret_cast<std::uintptr_t>(caller)) > 0;
}

void forgetSessions()
{
    Link& l = link();
    std::lock_guard<std::mutex> hold(l.lock);
    l.sessions.clear();
    l.sessionsOpened = true;
}

std::string& lastError()
{
    thread_local std::string error;
    return error;
}

void controlFailed(const std::string& what) { throw std::runtime_error("rsmsim: " + what); }

} // namespace rsmsim::client
