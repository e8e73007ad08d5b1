// The console's HTTP side: the guard in front of every request, the routes
// over the views and actions (views.h), the events stream, the web file.
//
//   helpers    answers, numbers, bodies
//   routes     one per endpoint (console.h lists them)
//   start      the port, the web file, the server's thread
#include "web/console.h"

#include "web/assets.h"
#include "web/guard.h"
#include "web/trace_upload.h"
#include "web/views.h"
#include "web/work.h"

#include "model/model.h"

#include <httplib.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace rsmsim::web {

// Runs the console's HTTP server on the loopback address. Starting it binds a port, makes a token,
// registers the handlers and writes the address with its token to a file beside the world, and
// only then lets a thread serve. A request meets the guard first and then its route: views read
// under the world's lock, while actions run under the service's lock and are followed by a write
// of the store. Handlers hold plain references to the one console object, so it must outlive the
// server's thread; stopping therefore joins that thread before letting the object go.
class Console {
  public:
    httplib::Server server;
    std::unique_ptr<Guard> guard;
    // serve is dereferenced by each action without a test, so it must point to a live mutex;
    // persist may be empty, and then nothing is written after an action.
    ServiceHooks hooks;
    std::thread thread;
    // Read by the event streams' loops, which would otherwise go on waiting while the server is
    // being stopped.
    std::atomic<bool> stopping{false};
    // Event streams now open: raised when a stream is accepted, lowered by the release callback of
    // its content provider.
    std::atomic<int> streams{0};
};

namespace {

using Request = httplib::Request;
using Response = httplib::Response;

std::int64_t nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Only fills in the response; the server sends it after the handler has returned. serveAction
// relies on this.
void sendJson(Response& res, int status, const Json& body)
{
    res.status = status;
    res.set_header("Cache-Control", "no-store");
    // With the replace handler, bytes that are not valid UTF-8 come out as the replacement
    // character. The default handler would throw here, even while an error is being reported.
    res.set_content(body.dump(-1, ' ', false, Json::error_handler_t::replace), "application/json");
}

void sendError(Response& res, int status, const std::string& why) { sendJson(res, status, Json{{"error", why}}); }

// An absent parameter gives the default, but one that is present must be a number to its last
// character: an empty value, "-1", "12x" and "4294967296" are all refused with 400. It throws, so
// it must be called where BadInput is caught.
std::uint32_t numberParam(const Request& req, const char* name, std::uint32_t otherwise)
{
    if (!req.has_param(name)) return otherwise;
    std::string text = req.get_param_value(name);
    std::uint32_t value = 0;
    auto [end, problem] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (problem != std::errc() || end != text.data() + text.size())
        throw BadInput{400, std::string(name) + " is a number from 0 to 4294967295, not " + text.substr(0, 30)};
    return value;
}

std::uint32_t numberField(const Json& body, const char* name, std::uint32_t otherwise)
{
    if (!body.contains(name)) return otherwise;
    const Json& value = body[name];
    // The range is tested at 64 bits before narrowing, since 4294967296 would otherwise become 0.
    // Negative numbers, fractions such as 5.0, strings and null are refused by the type test.
    if (!value.is_number_unsigned() || value.get<std::uint64_t>() > 0xFFFFFFFFu)
        throw BadInput{400, std::string(name) + " is a number from 0 to 4294967295"};
    return value.get<std::uint32_t>();
}

// The field must be there and be a string; an empty string passes and is left to the action to
// judge.
std::string textField(const Json& body, const char* name)
{
    if (!body.contains(name) || !body[name].is_string()) throw BadInput{400, std::string("the body names ") + name};
    return body[name].get<std::string>();
}

Json jsonBody(const Request& req)
{
    // Parsing with exceptions off gives a discarded value for malformed text, so that it becomes a
    // 400 like other bad input. Arrays and bare values are refused too, because the field helpers
    // look members up by name.
    Json body = Json::parse(req.body, nullptr, false);
    if (body.is_discarded() || !body.is_object()) throw BadInput{400, "the body is a JSON object"};
    return body;
}

// Called inside the view's lambda, so that a bad offset or limit is thrown within serveView's try
// and answered with 400.
Page pageOf(const Request& req) { return Page{numberParam(req, "offset", 0), numberParam(req, "limit", 100)}; }

// A view, read under the world's lock.
template <class View> void serveView(Response& res, View&& view)
{
    try {
        Json body;
        {
            // The lock covers only the building of the JSON; turning it into text happens after
            // the release. A view must therefore return a value that stands on its own.
            auto world = detail::lockWorld();
            body = view();
        }
        sendJson(res, 200, body);
    } catch (const BadInput& bad) {
        sendError(res, bad.status, bad.why);
    } catch (const std::exception& failed) {
        sendError(res, 500, failed.what());
    }
}

// An action, under the service's lock as a client's request is, and the
// store written after it as after every request.
template <class Action> void serveAction(Console& console, Response& res, Action&& action)
{
    // Held to the end of the function, the write of the store included. Where an action also needs
    // the world's lock it takes it inside this one, and that order must be kept to avoid a
    // deadlock.
    std::lock_guard<std::mutex> hold(*console.hooks.serve);
    try {
        Json body = action();
        sendJson(res, 200, body);
    } catch (const BadInput& bad) {
        sendError(res, bad.status, bad.why);
    } catch (const std::exception& failed) {
        sendError(res, 500, failed.what());
    }
    std::string why;
    // Runs after a failed action as well, since one may have changed something before it threw.
    // The answer has not been sent yet, so a client is never told of a success that could not be
    // stored.
    if (console.hooks.persist && !console.hooks.persist(why)) {
        std::fprintf(stderr, "rsmsimd: cannot write the world: %s\n", why.c_str());
        // Ends the process at once, without destructors or exit handlers: going on would serve a
        // world in memory that the store does not hold.
        std::_Exit(70);
    }
}

// ---- routes ---------------------------------------------------------------------------

void routePage(Console& console)
{
    for (const Asset& asset : assets()) {
        std::string path(asset.path);
        // Keeps a reference to the list's element, so the list behind assets() must stay in place
        // and unchanged while the server runs.
        auto serveAsset = [&asset](const Request&, Response& res) {
            res.set_header("Cache-Control", "no-store");
            res.set_content(std::string(asset.body), std::string(asset.type));
        };
        console.server.Get(path, serveAsset);
        // The address handed out points to "/", so the index page answers there as well as under
        // its own name.
        if (path == "/index.html") console.server.Get("/", serveAsset);
    }
}

void routeLibraries(Console& console)
{
    auto& server = console.server;
    server.Get("/api/libraries", [](const Request&, Response& res) { serveView(res, [] { return librariesView(); }); });
    // The id must be in braces, with hex digits and dashes between them, and is passed on with its
    // braces. Another spelling matches no route and gets a 404.
    server.Get(R"(/api/libraries/(\{[0-9A-Fa-f-]+\})/slots)", [](const Request& req, Response& res) {
        serveView(res, [&] { return slotsView(req.matches[1], pageOf(req)); });
    });
    server.Get("/api/offline",
               [](const Request& req, Response& res) { serveView(res, [&] { return offlineView(pageOf(req)); }); });
    server.Post(R"(/api/libraries/([^/]+)/inject)", [&console](const Request& req, Response& res) {
        serveAction(console, res, [&] {
            Json body = jsonBody(req);
            // The slot may be left out and is then passed as 0; the bar code is required.
            return injectCartridge(req.matches[1], textField(body, "barCode"), numberField(body, "slot", 0));
        });
    });
    server.Post(R"(/api/cartridges/([^/]+)/remove)", [&console](const Request& req, Response& res) {
        serveAction(console, res, [&] {
            removeCartridge(req.matches[1]);
            return Json{{"removed", true}};
        });
    });
    server.Post(R"(/api/cartridges/([^/]+)/move)", [&console](const Request& req, Response& res) {
        serveAction(console, res, [&] {
            Json body = jsonBody(req);
            std::string pool = textField(body, "pool");
            // Taken after the body has been read, so bad input is refused without waiting for the
            // world, and held until the result has been judged.
            auto world = detail::lockWorld();
            std::uint32_t result = moveCartridge(req.matches[1], pool);
            // A refusal by the model comes back as a number rather than an exception; it becomes a
            // 409 carrying both the number and its name.
            if (result != 0)
                throw BadInput{409, std::string("RSM does not move it there: ") + std::to_string(result) + " (" +
                                        resultName(result) + ")"};
            return Json{{"moved", true}};
        });
    });
}

void routePools(Console& console)
{
    auto& server = console.server;
    server.Get("/api/pools", [](const Request&, Response& res) { serveView(res, [] { return poolsView(); }); });
    server.Get(R"(/api/pools/([^/]+)/volumes)", [](const Request& req, Response& res) {
        serveView(res, [&] {
            // A missing search is passed as an empty string, and a long one is cut to its first
            // 200 bytes rather than refused.
            std::string search = req.has_param("search") ? req.get_param_value("search") : "";
            return volumesView(req.matches[1], search.substr(0, 200), pageOf(req));
        });
    });
}

void routeRequests(Console& console)
{
    auto& server = console.server;
    server.Get("/api/requests",
               [](const Request&, Response& res) { serveView(res, [&] { return requestsView(nowMs()); }); });
    server.Post(R"(/api/requests/([^/]+)/(satisfy|refuse))", [&console](const Request& req, Response& res) {
        serveAction(console, res, [&] {
            // The route's pattern admits only the two words, so what is not "satisfy" here is
            // "refuse".
            bool satisfied = req.matches[2] == "satisfy";
            answerRequest(req.matches[1], satisfied);
            return Json{{"state", satisfied ? "completed" : "refused"}};
        });
    });
}

void routeWork(Console& console)
{
    // The calls come from workSince and not from a view, so the world's lock is not taken here.
    console.server.Get("/api/work", [](const Request& req, Response& res) {
        try {
            Json calls = Json::array();
            for (const WorkItem& item : workSince(numberParam(req, "after", 0), kWorkKept))
                calls.push_back({{"number", item.number},
                                 {"timeMs", item.timeMs},
                                 {"op", item.op},
                                 {"result", item.result},
                                 {"resultName", item.resultName},
                                 {"waitedMs", item.waitedMs},
                                 {"client", item.client}});
            sendJson(res, 200, Json{{"calls", std::move(calls)}});
        } catch (const BadInput& bad) {
            sendError(res, bad.status, bad.why);
        }
    });
}

void routeFaults(Console& console)
{
    auto& server = console.server;
    server.Get("/api/faults", [](const Request&, Response& res) {
        serveView(res, [] {
            Json view = faultsView();
            // Added inside the view, so that the faults and the operations are read under one hold
            // of the lock.
            view["ops"] = faultOps();
            return view;
        });
    });
    server.Post("/api/faults", [&console](const Request& req, Response& res) {
        serveAction(console, res, [&] {
            Json body = jsonBody(req);
            // Only op is required: a body of just {"op": "X"} rehearses result 4317 with nth 1 and
            // count 1.
            rehearseFault(textField(body, "op"), numberField(body, "result", 4317), numberField(body, "nth", 1),
                          numberField(body, "count", 1));
            return Json{{"rehearsed", true}};
        });
    });
    server.Post("/api/faults/clear", [&console](const Request&, Response& res) {
        serveAction(console, res, [] {
            clearFaults();
            return Json{{"cleared", true}};
        });
    });
}

void routeTrace(Console& console)
{
    // Takes neither lock and does not write the store: the answer is made from the uploaded bytes
    // alone, and its status and JSON text are passed on as they come.
    console.server.Post("/api/trace", [](const Request& req, Response& res) {
        TraceAnswer answer = readUploadedTrace(req.body);
        res.status = answer.status;
        res.set_content(answer.body, "application/json");
    });
}

// Server-sent events: "world" with the world's change count when it moved,
// "work" with the number of the last call when calls came; a comment now
// and then keeps the connection open.
void routeEvents(Console& console)
{
    console.server.Get("/api/events", [&console](const Request&, Response& res) {
        res.set_header("Cache-Control", "no-store");
        // What this stream last reported, shared because the server calls the provider again after
        // each write. Starting from the largest value makes a new stream report both counts at
        // once.
        auto last = std::make_shared<std::pair<std::uint64_t, std::uint64_t>>(~0ull, ~0ull);
        ++console.streams;
        res.set_chunked_content_provider(
            "text/event-stream",
            [&console, last](size_t, httplib::DataSink& sink) {
                // Set afresh at each call of the provider, hence after each write, so the ten
                // seconds run from the last thing sent.
                auto quietSince = std::chrono::steady_clock::now();
                while (!console.stopping) {
                    std::uint64_t changes = 0;
                    {
                        // Held only to read the count, never across the sleep or the write, where
                        // a slow browser would hold up the whole world.
                        auto world = detail::lockWorld();
                        changes = detail::changeCount();
                    }
                    std::uint64_t work = lastWorkNumber();
                    std::string events;
                    // With {7, 40} last reported and counts now 8 and 40, only "event: world" with
                    // data 8 is sent. The blank line ends the event.
                    if (changes != last->first) events += "event: world\ndata: " + std::to_string(changes) + "\n\n";
                    if (work != last->second) events += "event: work\ndata: " + std::to_string(work) + "\n\n";
                    // A line that starts with a colon is a comment, which browsers ignore. Writing
                    // it also lets a quiet stream find out that its browser has gone.
                    if (events.empty() && std::chrono::steady_clock::now() - quietSince > std::chrono::seconds(10))
                        events = ": still here\n\n";
                    if (!events.empty()) {
                        *last = {changes, work};
                        // One write per call: true has the server call again, while a failed write
                        // ends the stream and so lowers the count of streams.
                        return sink.write(events.data(), events.size());
                    }
                    // Changes that fall within one pause are reported as a single event with the
                    // latest number.
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                }
                sink.done();
                return false;
            },
            [&console](bool) { --console.streams; });
    });
}

// ---- the guard ------------------------------------------------------------------------

void guardEveryRequest(Console& console)
{
    // Runs before routing, so a new route is guarded without doing anything itself. Absent headers
    // are passed to the guard as empty strings.
    console.server.set_pre_routing_handler([&console](const Request& req, Response& res) {
        std::string host = req.get_header_value("Host");
        std::string origin = req.get_header_value("Origin");
        std::string cookie = req.get_header_value("Cookie");
        std::string token = req.has_param("token") ? req.get_param_value("token") : "";
        Verdict verdict = console.guard->check(Presented{req.method, host, origin, cookie, token});
        // A status of zero means admitted; another value is the HTTP status of the refusal.
        if (verdict.status) {
            sendError(res, verdict.status, verdict.why);
            return httplib::Server::HandlerResponse::Handled;
        }
        // The token admits the browser once: the cookie carries it from
        // now on, and the address the browser shows no longer does.
        if (!token.empty() && req.method == "GET") {
            res.set_header("Set-Cookie", console.guard->admissionCookie());
            // The path carries no query, so "/?token=abc" leads to "/" and other parameters are
            // dropped with the token. The 303 has the browser fetch it with GET, now with the
            // cookie.
            res.set_redirect(req.path, 303);
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    console.server.set_post_routing_handler([](const Request&, Response& res) {
        res.set_header("X-Content-Type-Options", "nosniff");
        res.set_header("X-Frame-Options", "DENY");
        // With these sources the browser refuses inline scripts and styles, so the page has to
        // load its own from files; images may also be data: addresses.
        res.set_header("Content-Security-Policy",
                       "default-src 'self'; connect-src 'self'; img-src 'self' data:; frame-ancestors 'none'");
    });
    console.server.set_error_handler([](const Request&, Response& res) {
        // This handler is also called for error answers the routes have worded themselves; those
        // keep their body.
        if (!res.body.empty()) return;
        if (res.status == 413)
            sendError(res, 413,
                      "the request is larger than " + std::to_string(kMostTraceBytes >> 20) +
                          " MB: a trace file sent here holds at most that");
        else if (res.status == 404)
            sendError(res, 404, "no such page or endpoint");
        else
            sendError(res, res.status, "the request was refused");
    });
}

// Writes a scratch file and renames it into place, so a reader finds the former file or the whole
// new one, never half an address.
bool writeWebFile(const std::string& world, const std::string& address, std::string& error)
{
    std::string path = webFilePath(world);
    std::string scratch = path + ".tmp-" + std::to_string(::getpid());
    ::unlink(scratch.c_str());
    // O_EXCL insists on a new file, so the mode given here applies from its creation and nobody
    // else can read the token. The fchmod below then sets exactly 0600 whatever the umask took
    // away.
    int fd = ::open(scratch.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    std::string text = address + "\n";
    bool written = fd >= 0 && ::fchmod(fd, 0600) == 0 &&
                   ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    // Closing can report a write that failed late, so it counts as a failure too.
    if (fd >= 0 && ::close(fd) != 0) written = false;
    if (!written || ::rename(scratch.c_str(), path.c_str()) != 0) {
        // The message is made before the scratch file is removed, since unlink may set errno
        // itself.
        error = "cannot write " + path + ": " + std::strerror(errno);
        ::unlink(scratch.c_str());
        return false;
    }
    return true;
}

} // namespace

// A world at "/a/w.db" has its file at "/a/w.db.web". Start and stop must be given the same world,
// or the file stays behind.
std::string webFilePath(const std::string& world) { return world + ".web"; }

// The handle is filled in only on success; on a failure the thread has not been started and the
// console is simply destroyed.
bool startConsole(const std::string& world, ServiceHooks hooks, ConsoleHandle& handle, std::string& error)
{
    auto console = std::make_shared<Console>();
    console->hooks = std::move(hooks);
    std::optional<std::string> token = newToken();
    if (!token) {
        error = std::string("cannot make the console's token: ") + std::strerror(errno);
        return false;
    }
    // The system picks the port, and it must be known before the guard and the address can be
    // made.
    int port = console->server.bind_to_any_port("127.0.0.1");
    if (port <= 0) {
        error = "cannot listen on 127.0.0.1 for the console";
        return false;
    }
    console->guard = std::make_unique<Guard>(*token, static_cast<std::uint16_t>(port));
    // Applies to every request body, not only to traces; a larger one is answered with 413, worded
    // by the error handler.
    console->server.set_payload_max_length(kMostTraceBytes);
    // An idle connection occupies one of the server's threads for two seconds at most, which also
    // keeps stopping short.
    console->server.set_keep_alive_timeout(2);
    // The guard and the routes are all in place before the thread starts, as the server's tables
    // are not locked against its own reading.
    guardEveryRequest(*console);
    routePage(*console);
    routeLibraries(*console);
    routePools(*console);
    routeRequests(*console);
    routeWork(*console);
    routeFaults(*console);
    routeTrace(*console);
    routeEvents(*console);
    watchWork();

    std::string address = "http://127.0.0.1:" + std::to_string(port) + "/?token=" + *token;
    if (!writeWebFile(world, address, error)) return false;
    // The thread gets a plain pointer, for a shared one would let the console be destroyed on its
    // own thread. The handle keeps it alive, and stopConsole must run before the handle goes:
    // destroying a joinable thread ends the process.
    console->thread = std::thread([raw = console.get()] { raw->server.listen_after_bind(); });
    handle.console = console;
    handle.address = address;
    return true;
}

// A browser that left without notice still counts until a write to its stream fails.
bool consoleInUse(const ConsoleHandle& handle) { return handle.console && handle.console->streams > 0; }

// Does nothing for a console that was never started or is already stopped. The join waits for
// handlers still running, so the caller must hold neither the service's lock nor the world's,
// which they may be waiting for.
void stopConsole(ConsoleHandle& handle, const std::string& world)
{
    if (!handle.console) return;
    // Set before the server is stopped, so that open streams end their loops and the join below
    // can finish.
    handle.console->stopping = true;
    handle.console->server.stop();
    if (handle.console->thread.joinable()) handle.console->thread.join();
    ::unlink(webFilePath(world).c_str());
    handle.console.reset();
}

} // namespace rsmsim::web
