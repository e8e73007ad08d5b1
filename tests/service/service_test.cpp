// The world's service with real processes around it.  Each case has a
// directory of its own for the world database and its socket, and stops
// the service it started.
//
//   Service                     the fixture: a directory, rsmhost runs, the service stopped
//   logicalMedia, inFreePool    what a world holds
//   the cases                   many clients, kills and restarts, malformed
//                               messages, a killed client, the socket, TCP
#include "run_program.h"
#include "world_folder.h"

#include <gtest/gtest.h>

#include <wire/procedures.h>
#include <wire/protocol.h>
#include <store/world_store.h>

#include <rsmsim/client.h>
#include <rsmsim/control.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class Service : public WorldFolderTest {
  protected:
    Service() : WorldFolderTest("rsmsimd-test") {}

    // Runs rsmhost on the case's world; its standard output when out is given.
    int rsmhost(const std::vector<std::string>& args, std::string* out = nullptr)
    {
        fs::path file = dir_ / ("out-" + std::to_string(::getpid()) + "-" + std::to_string(++runs_));
        std::vector<std::string> all{"--world", world_};
        all.insert(all.end(), args.begin(), args.end());
        int status = runProgram(RSMHOST_BINARY, all, file, "/dev/null");
        if (out) *out = readFile(file);
        fs::remove(file);
        return status;
    }

    Json exported()
    {
        std::string out;
        EXPECT_EQ(rsmhost({"export"}, &out), 0);
        return Json::parse(out, nullptr, false)["world"];
    }

    pid_t servicePid() { return static_cast<pid_t>(std::atol(readFile(world_ + ".lock").c_str())); }

    // Stops the service and returns once it no longer runs (a signal is
    // delivered a moment after kill returns).
    pid_t stopService()
    {
        pid_t service = servicePid();
        EXPECT_EQ(::kill(service, SIGSTOP), 0);
        for (int attempt = 0; attempt < 500; ++attempt) {
            std::string stat = readFile("/proc/" + std::to_string(service) + "/stat");
            size_t end = stat.rfind(')');
            if (end != std::string::npos && end + 2 < stat.size() && stat[end + 2] == 'T') break;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return service;
    }

    // A raw connection to the service, which runs, past its handshake when greet.
    int rawConnection(bool greet)
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::string path = rsmsim::wire::socketPath(world_);
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        if (greet) {
            rsmsim::wire::Writer hello;
            hello(rsmsim::wire::Proc::Hello, std::string(rsmsim::wire::kMagic, sizeof rsmsim::wire::kMagic),
                  rsmsim::wire::kVersion);
            std::string answer;
            EXPECT_TRUE(rsmsim::wire::sendMessage(fd, hello.bytes()));
            EXPECT_EQ(rsmsim::wire::receiveMessage(fd, answer), rsmsim::wire::Received::Message);
        }
        return fd;
    }

    int runs_ = 0;
};

// The logical media of a world, and how many cartridges its Free\LTO holds.
std::set<std::string> logicalMedia(const Json& world)
{
    std::set<std::string> ids;
    for (const auto& media : world["logicalMedia"])
        ids.insert(media["id"].get<std::string>());
    return ids;
}

size_t inFreePool(const Json& world)
{
    std::string freeLto;
    for (const auto& pool : world["pools"])
        if (pool["name"] == "LTO" && pool["parent"] == world["systemPools"]["free"]) freeLto = pool["id"];
    size_t count = 0;
    for (const auto& cartridge : world["cartridges"])
        if (cartridge["pool"] == freeLto) ++count;
    return count;
}

TEST_F(Service, EightProcessesAllocatingAtOnceLoseNoAllocation)
{
    ASSERT_EQ(rsmhost({"init-world", "--cartridges", "1000"}), 0);
    ASSERT_EQ(rsmhost({"build-pool", "LIB1", "LTO"}), 0);
    std::vector<pid_t> clients;
    for (int i = 0; i < 8; ++i) {
        pid_t child = ::fork();
        if (child == 0) {
            int failed = 0;
            for (int n = 0; n < 100; ++n)
                if (rsmhost({"allocate"}) != 0) ++failed;
            std::_Exit(failed == 0 ? 0 : 1);
        }
        clients.push_back(child);
    }
    for (pid_t child : clients) {
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a client saw a failed allocation";
    }
    Json world = exported();
    std::set<std::string> sides;
    for (const auto& media : world["logicalMedia"])
        for (const auto& side : media["sides"])
            sides.insert(side.get<std::string>());
    EXPECT_EQ(logicalMedia(world).size(), 800u);
    EXPECT_EQ(sides.size(), 800u); // no side allocated twice
    EXPECT_EQ(inFreePool(world), 200u);
}

// An allocation that was answered is on disk: the service killed at random
// moments loses none, and its database stays whole.
TEST_F(Service, AnsweredAllocationsSurviveTheServiceKilledAtRandom)
{
    ASSERT_EQ(rsmhost({"init-world", "--cartridges", "600"}), 0);
    ASSERT_EQ(rsmhost({"build-pool", "LIB1", "LTO"}), 0);
    fs::path answers = dir_ / "answers";
    fs::create_directory(answers);
    std::vector<pid_t> clients;
    for (int i = 0; i < 8; ++i) {
        pid_t child = ::fork();
        if (child == 0) {
            std::ofstream kept(answers / std::to_string(i));
            for (int n = 0; n < 40; ++n) {
                std::string out;
                if (rsmhost({"allocate", "--json"}, &out) != 0) continue;
                Json doc = Json::parse(out, nullptr, false);
                if (doc.is_object() && doc["result"].contains("LMID"))
                    kept << doc["result"]["LMID"].get<std::string>() << "\n" << std::flush;
            }
            std::_Exit(0);
        }
        clients.push_back(child);
    }
    std::mt19937 random(12);
    int kills = 0;
    for (int round = 0; round < 6; ++round) {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(40, 160)(random)));
        pid_t service = servicePid();
        if (service > 0 && ::kill(service, SIGKILL) == 0) ++kills;
    }
    for (pid_t child : clients)
        ::waitpid(child, nullptr, 0);
    EXPECT_GT(kills, 0);

    std::set<std::string> answered;
    for (const auto& file : fs::directory_iterator(answers)) {
        std::istringstream lines(readFile(file.path()));
        for (std::string line; std::getline(lines, line);)
            answered.insert(line);
    }
    EXPECT_GT(answered.size(), 0u);
    std::set<std::string> stored = logicalMedia(exported()); // starts the service again
    for (const auto& id : answered)
        EXPECT_TRUE(stored.count(id)) << id << " was answered and is lost";

    std::string error;
    ASSERT_TRUE(rsmsim::stopWorldService(world_, error)) << error;
    rsmsim::store::WorldStore store;
    ASSERT_TRUE(store.open(world_, false, error)) << error;
    EXPECT_EQ(store.integrityCheck(), "ok");
}

// What each client was answered, from the lines it wrote: the volumes it
// holds (allocated and not released), each with its side.
struct Answered {
    std::map<std::string, std::string> held; // LMID -> partition
    std::vector<std::string> allocated;      // every LMID answered, in order
    std::vector<std::string> errors;
};

Answered readAnswers(const fs::path& file)
{
    Answered answered;
    std::istringstream lines(readFile(file));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string kind, lmid, part;
        words >> kind >> lmid >> part;
        if (kind == "A") {
            answered.held[lmid] = part;
            answered.allocated.push_back(lmid);
        } else if (kind == "R") {
            answered.held.erase(lmid);
        } else {
            answered.errors.push_back(line);
        }
    }
    return answered;
}

// Every change answered is done exactly once, whatever moment the service
// dies at: eight host applications (seven through the library, holding one
// session for the whole run, and an rsmhost loop) allocate and release
// while the service is killed again and again.  At the end the world holds
// exactly the volumes the clients were answered and did not release: none
// lost, none allocated to two holders, none allocated to no one.
TEST_F(Service, EveryAnsweredChangeIsDoneExactlyOnceAcrossKills)
{
    int wantedKills = 20;
    if (const char* named = std::getenv("RSMSIM_TEST_KILLS")) wantedKills = std::atoi(named);
    ASSERT_EQ(rsmhost({"init-world", "--cartridges", "400"}), 0);
    ASSERT_EQ(rsmhost({"build-pool", "LIB1", "LTO"}), 0);
    fs::path answers = dir_ / "answers";
    fs::create_directory(answers);
    fs::path stop = dir_ / "stop";

    std::vector<pid_t> clients;
    for (int i = 0; i < 7; ++i) {
        pid_t child = ::fork();
        if (child == 0) {
            ::setenv("RSMSIM_WORLD", world_.c_str(), 1);
            std::string file = (answers / ("host-" + std::to_string(i))).string();
            if (!std::freopen("/dev/null", "w", stderr)) std::_Exit(125);
            ::execl(ALLOCATING_HOST_BINARY, ALLOCATING_HOST_BINARY, "100000", file.c_str(), stop.c_str(), nullptr);
            std::_Exit(126);
        }
        clients.push_back(child);
    }
    pid_t loop = ::fork();
    if (loop == 0) {
        std::ofstream kept(answers / "rsmhost");
        while (!fs::exists(stop)) {
            std::string out;
            int status = rsmhost({"allocate", "--json"}, &out);
            Json doc = Json::parse(out, nullptr, false);
            if (status != 0 || !doc.is_object() || !doc["result"].contains("LMID")) {
                kept << "E allocate " << status << "\n" << std::flush;
                continue;
            }
            std::string lmid = doc["result"]["LMID"].get<std::string>();
            kept << "A " << lmid << " " << doc["result"]["partId"].get<std::string>() << "\n" << std::flush;
            status = rsmhost({"delete-id", lmid});
            if (status == 0)
                kept << "R " << lmid << "\n" << std::flush;
            else
                kept << "E delete-id " << status << "\n" << std::flush;
        }
        std::_Exit(0);
    }
    clients.push_back(loop);

    // Each kill waits for a few answers after the last one, so that every
    // restart is met by traffic however slow the machine is.
    auto answersSoFar = [&] {
        size_t count = 0;
        for (const auto& file : fs::directory_iterator(answers))
            count += readAnswers(file.path()).allocated.size();
        return count;
    };
    std::mt19937 random(21);
    int kills = 0;
    size_t answeredAtKill = 0;
    while (kills < wantedKills) {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(50, 600)(random)));
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (answersSoFar() < answeredAtKill + 5 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        size_t answered = answersSoFar();
        if (answered < answeredAtKill + 5) {
            ADD_FAILURE() << "no allocation was answered for a minute after kill " << kills;
            break;
        }
        pid_t service = servicePid();
        if (service > 0 && ::kill(service, SIGKILL) == 0) {
            ++kills;
            answeredAtKill = answered;
        }
    }
    {
        std::ofstream(stop) << "stop\n";
    }
    for (pid_t child : clients) {
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a client ended with " << status;
    }

    std::map<std::string, std::string> held; // LMID -> partition, over all clients
    size_t allocations = 0;
    std::vector<std::string> errors;
    for (const auto& file : fs::directory_iterator(answers)) {
        Answered answered = readAnswers(file.path());
        allocations += answered.allocated.size();
        for (const auto& [lmid, part] : answered.held)
            EXPECT_TRUE(held.emplace(lmid, part).second) << lmid << " was answered to two clients";
        for (const auto& error : answered.errors)
            errors.push_back(file.path().filename().string() + ": " + error);
    }
    EXPECT_GE(allocations, 5u * kills);
    EXPECT_TRUE(errors.empty()) << errors.size() << " calls answered an error, the first: " << errors.front();

    Json world = exported();
    std::set<std::string> stored = logicalMedia(world);
    std::set<std::string> sides;
    for (const auto& media : world["logicalMedia"])
        for (const auto& side : media["sides"])
            EXPECT_TRUE(sides.insert(side.get<std::string>()).second) << side << " is allocated twice";
    size_t lost = 0, orphans = 0;
    for (const auto& [lmid, part] : held)
        if (!stored.count(lmid)) ++lost;
    for (const auto& lmid : stored)
        if (!held.count(lmid)) ++orphans;
    EXPECT_EQ(lost, 0u) << "answered allocations missing from the world";
    EXPECT_EQ(orphans, 0u) << "allocations in the world that no client was answered";
    std::printf("%d kills, %zu allocations answered, %zu held at the end, %zu lost, %zu orphans\n", kills, allocations,
                held.size(), lost, orphans);

    std::string error;
    ASSERT_TRUE(rsmsim::stopWorldService(world_, error)) << error;
    rsmsim::store::WorldStore store;
    ASSERT_TRUE(store.open(world_, false, error)) << error;
    EXPECT_EQ(store.integrityCheck(), "ok");
}

// Requests that arrive together are committed together: each is answered
// for itself (a failed or malformed one among them takes nothing from the
// others), every answered change is on disk when the service is killed
// right after the answers, and each is done once however often it is sent
// again.  A connection that sends two requests at once gets their answers
// in order.
TEST_F(Service, RequestsThatArriveTogetherAreAnsweredStoredAndDoneOnce)
{
    using namespace rsmsim::wire;
    ASSERT_EQ(rsmhost({"init-world", "--cartridges", "100"}), 0);
    ASSERT_EQ(rsmhost({"build-pool", "LIB1", "LTO"}), 0);
    std::string error;
    ASSERT_TRUE(rsmsim::useWorld(world_, error)) << error;
    std::optional<NTMS_GUID> pool = rsmsim::findPool("Pools\\Main\\LIB1");
    rsmsim::useLocalWorld();
    ASSERT_TRUE(pool);

    auto answerOf = [](int fd) {
        std::string answer;
        do {
            if (receiveMessage(fd, answer) != Received::Message) return std::string();
        } while (answer.size() == 1 && static_cast<Status>(answer[0]) == Status::Working);
        return answer;
    };
    auto once = [](int client, std::uint64_t sequence) {
        Writer w;
        w(Proc::Once, std::string(kClientIdBytes, static_cast<char>('a' + client)), sequence);
        return w.bytes();
    };
    constexpr int kClients = 16;
    constexpr int kFailing = 3, kMalformed = 7; // the others allocate
    auto requestOf = [&](int client, HANDLE session) {
        Writer w;
        if (client == kMalformed) {
            w(Proc::Allocate, std::uint8_t{1}); // cut short
        } else {
            NTMS_GUID where = client == kFailing ? NTMS_GUID{0xDEAD} : *pool;
            w(Proc::Allocate, AllocateIn{session, where, std::nullopt, true,
                                         NTMS_ALLOCATE_NEW | NTMS_ALLOCATE_ERROR_IF_UNAVAILABLE, 0, std::nullopt});
        }
        return once(client, 1) + w.bytes();
    };

    std::vector<int> fds;
    std::vector<HANDLE> sessions;
    for (int i = 0; i < kClients; ++i) {
        fds.push_back(rawConnection(true));
        Writer open;
        open(Proc::OpenSession, OpenIn{std::string("together"), 0});
        ASSERT_TRUE(sendMessage(fds.back(), open.bytes()));
        std::string answer = answerOf(fds.back());
        Reader reader(answer);
        Status status{};
        OpenOut opened;
        ASSERT_TRUE(reader(status, opened) && status == Status::Ok);
        sessions.push_back(opened.session);
    }
    // All sent before any is read: they reach the service together.
    std::vector<std::string> requests, answers(kClients);
    for (int i = 0; i < kClients; ++i) {
        requests.push_back(requestOf(i, sessions[i]));
        ASSERT_TRUE(sendMessage(fds[i], requests[i]));
    }
    std::map<std::string, int> allocated; // LMID -> client
    for (int i = 0; i < kClients; ++i) {
        answers[i] = answerOf(fds[i]);
        Reader reader(answers[i]);
        Status status{};
        if (i == kMalformed) {
            EXPECT_EQ(answers[i][0], static_cast<char>(Status::Error));
            continue;
        }
        IdOut out;
        ASSERT_TRUE(reader(status, out) && status == Status::Ok) << "client " << i;
        if (i == kFailing) {
            EXPECT_NE(out.result, 0u);
            continue;
        }
        EXPECT_EQ(out.result, 0u) << "client " << i;
        EXPECT_TRUE(allocated.emplace(rsmsim::idText(out.id), i).second) << "one media answered twice";
    }
    ASSERT_EQ(allocated.size(), static_cast<size_t>(kClients - 2));

    // Killed at once: every answered allocation is on disk.
    ASSERT_EQ(::kill(servicePid(), SIGKILL), 0);
    for (int fd : fds)
        ::close(fd);
    std::set<std::string> stored = logicalMedia(exported());
    for (const auto& [lmid, client] : allocated)
        EXPECT_TRUE(stored.count(lmid)) << "client " << client << "'s answered allocation was lost";
    EXPECT_EQ(stored.size(), allocated.size());

    // Sent again with the same ids: the same answers, nothing done twice.
    for (int i = 0; i < kClients; ++i) {
        if (i == kMalformed) continue;
        int fd = rawConnection(true);
        ASSERT_TRUE(sendMessage(fd, requests[i]));
        if (i != kFailing) {
            EXPECT_EQ(answerOf(fd), answers[i]) << "client " << i;
        }
        ::close(fd);
    }
    EXPECT_EQ(logicalMedia(exported()).size(), allocated.size());

    // Two requests sent at once on one connection: answered in order.
    int fd = rawConnection(true);
    Writer open, allocate, release;
    open(Proc::OpenSession, OpenIn{std::string("in order"), 0});
    ASSERT_TRUE(sendMessage(fd, open.bytes()));
    std::string openAnswer = answerOf(fd);
    Reader opened(openAnswer);
    Status status{};
    OpenOut session;
    ASSERT_TRUE(opened(status, session));
    auto [lmid, client] = *allocated.begin();
    allocate(Proc::Allocate, AllocateIn{session.session, *pool, std::nullopt, true,
                                        NTMS_ALLOCATE_NEW | NTMS_ALLOCATE_ERROR_IF_UNAVAILABLE, 0, std::nullopt});
    release(Proc::Deallocate, DeallocateIn{session.session, *rsmsim::parseIdText(lmid), 0});
    ASSERT_TRUE(sendMessage(fd, once(20, 1) + allocate.bytes()) && sendMessage(fd, once(20, 2) + release.bytes()));
    IdOut first;
    ResultOut second;
    std::string firstAnswer = answerOf(fd), secondAnswer = answerOf(fd);
    Reader one(firstAnswer), two(secondAnswer);
    EXPECT_TRUE(one(status, first) && one.finished() && status == Status::Ok && first.result == 0);
    EXPECT_TRUE(two(status, second) && two.finished() && status == Status::Ok && second.result == 0);
    ::close(fd);
    std::set<std::string> after = logicalMedia(exported());
    EXPECT_EQ(after.size(), allocated.size());
    EXPECT_FALSE(after.count(lmid));
    EXPECT_TRUE(after.count(rsmsim::idText(first.id)));
}

// A host application that asks for one allocation, with these variables
// set: its exit status, and what it said on stderr.
struct HostRun {
    int status = -1;
    std::string stderrText;
    double seconds = 0;
};

HostRun runHost(const fs::path& dir, const std::string& world,
                const std::vector<std::pair<std::string, std::string>>& env)
{
    fs::path err = dir / "host-stderr";
    auto started = std::chrono::steady_clock::now();
    pid_t child = ::fork();
    if (child == 0) {
        ::setenv("RSMSIM_WORLD", world.c_str(), 1);
        for (const auto& [name, value] : env)
            ::setenv(name.c_str(), value.c_str(), 1);
        if (!std::freopen(err.c_str(), "w", stderr)) std::_Exit(125);
        std::string answers = (dir / "host-answers").string();
        ::execl(ALLOCATING_HOST_BINARY, ALLOCATING_HOST_BINARY, "1", answers.c_str(), "/nonexistent", nullptr);
        std::_Exit(126);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    HostRun run;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    run.stderrText = readFile(err);
    return run;
}

// A host application that cannot reach its world has only stderr to say
// why: the service program is missing, the service stopped answering.
TEST_F(Service, UnreachableWorldSaysWhyOnStderr)
{
    HostRun missing = runHost(dir_, world_, {{"RSMSIM_SERVICE", (dir_ / "no-such-rsmsimd").string()}});
    EXPECT_NE(missing.status, 0);
    EXPECT_NE(missing.stderrText.find("RSMSIM_WORLD=" + world_), std::string::npos) << missing.stderrText;
    EXPECT_NE(missing.stderrText.find("cannot run the service program"), std::string::npos) << missing.stderrText;

    ASSERT_EQ(rsmhost({"build-pool", "LIB1", "LTO"}), 0);
    pid_t service = stopService();
    HostRun stopped = runHost(dir_, world_, {{"RSMSIM_TIMEOUT_SECONDS", "1"}});
    ::kill(service, SIGCONT);
    EXPECT_NE(stopped.status, 0);
    EXPECT_LT(stopped.seconds, 10.0);
    EXPECT_NE(stopped.stderrText.find(world_), std::string::npos) << stopped.stderrText;
    EXPECT_NE(stopped.stderrText.find("did not answer for 1 seconds"), std::string::npos) << stopped.stderrText;
}

// A service that stops answering in the middle of a session: the request
// ends with an error after the time-out, instead of waiting as long as the
// service stays stopped; once it answers again, so does the session.
TEST_F(Service, StoppedServiceTimesOutAndTheSessionServesOnOnceItAnswers)
{
    std::string error;
    ASSERT_TRUE(rsmsim::useWorld(world_, error)) << error;
    HANDLE session = OpenNtmsSessionA(nullptr, "patient", 0);
    ASSERT_NE(session, INVALID_HANDLE_VALUE);
    NTMS_GUID list[8];
    DWORD size = 8;
    ASSERT_EQ(EnumerateNtmsObject(session, nullptr, list, &size, NTMS_LIBRARY, 0), 0u);

    pid_t service = stopService();
    ::setenv("RSMSIM_TIMEOUT_SECONDS", "1", 1);
    auto started = std::chrono::steady_clock::now();
    size = 8;
    DWORD result = EnumerateNtmsObject(session, nullptr, list, &size, NTMS_LIBRARY, 0);
    double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    ::unsetenv("RSMSIM_TIMEOUT_SECONDS");
    ::kill(service, SIGCONT);
    EXPECT_EQ(result, 1722u);
    EXPECT_GE(waited, 0.9);
    EXPECT_LT(waited, 5.0);

    size = 8;
    EXPECT_EQ(EnumerateNtmsObject(session, nullptr, list, &size, NTMS_LIBRARY, 0), 0u);
    EXPECT_EQ(rsmsim::sessionApplication(rsmsim::openSessions().at(0)), "patient");
    EXPECT_EQ(CloseNtmsSession(session), 0u);
}

// A service that is busy says so every second while it works; the client
// waits for as long as it hears from it, however long past its time-out
// the request takes.  A stand-in service here takes 2.4 seconds over a
// request, against a client's time-out of one second.
TEST_F(Service, BusyServiceThatSaysSoIsWaitedFor)
{
    using namespace rsmsim::wire;
    std::string socket = socketPath(world_);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, socket.c_str(), socket.size() + 1);
    int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    std::thread busy([listener] {
        int fd = ::accept(listener, nullptr, nullptr);
        std::string request;
        Writer hello;
        hello(Status::Ok, kVersion);
        if (receiveMessage(fd, request) != Received::Message || !sendMessage(fd, hello.bytes()) ||
            receiveMessage(fd, request) != Received::Message)
            return;
        Writer working;
        working(Status::Working);
        for (int frame = 0; frame < 8; ++frame) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            sendMessage(fd, working.bytes());
        }
        Writer answer;
        answer(Status::Ok, ResultOut{0});
        sendMessage(fd, answer.bytes());
        receiveMessage(fd, request); // until the client hangs up
        ::close(fd);
    });
    ::setenv("RSMSIM_TIMEOUT_SECONDS", "1", 1);
    std::string error;
    EXPECT_TRUE(rsmsim::useWorld(world_, error)) << error;
    EXPECT_EQ(CloseNtmsSession(reinterpret_cast<HANDLE>(5)), 0u);
    ::unsetenv("RSMSIM_TIMEOUT_SECONDS");
    rsmsim::useLocalWorld();
    busy.join();
    ::close(listener);
    ::unlink(socket.c_str());
}

// In a directory that others may write, another user can bind the world's
// socket while no service runs.  The client refuses such a service before
// it sends it a byte, and says so.
TEST_F(Service, SocketOfAnotherUserIsRefused)
{
    if (::geteuid() != 0) GTEST_SKIP() << "playing another user takes root";
    std::string socket = rsmsim::wire::socketPath(world_);
    int told[2];
    ASSERT_EQ(::pipe(told), 0);
    pid_t squatter = ::fork();
    if (squatter == 0) {
        // Bound as root in the case's directory, listening as nobody: the
        // peer's credentials are those of the listen.
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, socket.c_str(), socket.size() + 1);
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::chmod(socket.c_str(), 0777) ||
            ::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0 || ::listen(fd, 8) != 0)
            std::_Exit(1);
        (void)!::write(told[1], "L", 1);
        int served = ::accept(fd, nullptr, nullptr);
        char received[64];
        ssize_t got = 0;
        pollfd wait{served, POLLIN, 0};
        if (::poll(&wait, 1, 3000) > 0) got = ::recv(served, received, sizeof received, 0);
        char count = static_cast<char>(got > 0 ? 'R' : 'N');
        (void)!::write(told[1], &count, 1);
        std::_Exit(0);
    }
    char word = 0;
    ASSERT_EQ(::read(told[0], &word, 1), 1);
    ASSERT_EQ(word, 'L');

    HostRun refused = runHost(dir_, world_, {});
    EXPECT_NE(refused.status, 0);
    EXPECT_NE(refused.stderrText.find("refused the socket " + socket), std::string::npos) << refused.stderrText;
    EXPECT_NE(refused.stderrText.find("user 65534"), std::string::npos) << refused.stderrText;
    ASSERT_EQ(::read(told[0], &word, 1), 1);
    EXPECT_EQ(word, 'N') << "the squatter received a request";
    ::waitpid(squatter, nullptr, 0);
    ::unlink(socket.c_str());
}

// The database holds what the model holds: after every kind of change,
// the world a restarted service reads back is the world it served.
TEST_F(Service, RestartedServiceServesTheWorldItWrote)
{
    std::string error;
    ASSERT_TRUE(rsmsim::useWorld(world_, error)) << error;
    rsmsim::reset();
    rsmsim::DefaultWorld made = rsmsim::buildDefaultWorld();
    HANDLE session = OpenNtmsSessionA(nullptr, "changes", 0);
    NTMS_GUID pool{};
    ASSERT_EQ(CreateNtmsMediaPoolA(session, "Pools", nullptr, NTMS_OPEN_ALWAYS, nullptr, &pool), 0u);
    NTMS_GUID app{};
    ASSERT_EQ(CreateNtmsMediaPoolA(session, "Pools\\App", &made.mediaType, NTMS_OPEN_ALWAYS, nullptr, &app), 0u);
    NTMS_GUID doomed{};
    ASSERT_EQ(CreateNtmsMediaPoolA(session, "Pools\\Doomed", nullptr, NTMS_OPEN_ALWAYS, nullptr, &doomed), 0u);
    ASSERT_EQ(DeleteNtmsMediaPool(session, &doomed), 0u);

    // Policies and a new name, as a host sets them up.
    NTMS_OBJECTINFORMATIONA info{};
    info.dwSize = sizeof info;
    info.dwType = NTMS_MEDIA_POOL;
    ASSERT_EQ(GetNtmsObjectInformationA(session, &app, &info), 0u);
    info.Info.MediaPool.AllocationPolicy = NTMS_ALLOCATE_FROMSCRATCH;
    info.Info.MediaPool.DeallocationPolicy = NTMS_DEALLOCATE_TOSCRATCH;
    std::strcpy(info.szDescription, "the application's pool");
    ASSERT_EQ(SetNtmsObjectInformationA(session, &app, &info), 0u);

    NTMS_GUID first{}, second{};
    ASSERT_EQ(AllocateNtmsMedia(session, &app, nullptr, &first, 0, 0, nullptr), 0u);
    ASSERT_EQ(AllocateNtmsMedia(session, &app, nullptr, &second, 0, 0, nullptr), 0u);
    const char label[] = "VOL1VOL007";
    ASSERT_EQ(UpdateNtmsOmidInfo(session, &first, NTMS_OMID_TYPE_RAW_LABEL, sizeof label - 1, const_cast<char*>(label)),
              0u);
    NTMS_GUID drive{};
    ASSERT_EQ(MountNtmsMedia(session, &first, &drive, 1, NTMS_MOUNT_READ, 0, 0, nullptr), 0u);
    NTMS_GUID other = made.drives[2];
    ASSERT_EQ(MountNtmsMedia(session, &second, &other, 1, NTMS_MOUNT_READ | NTMS_MOUNT_SPECIFIC_DRIVE, 0, 0, nullptr),
              0u);
    ASSERT_EQ(DismountNtmsMedia(session, &second, 1, 0), 0u);
    ASSERT_EQ(DeallocateNtmsMedia(session, &second, 0), 0u); // back to scratch by the pool's policy
    NTMS_GUID request{};
    ASSERT_EQ(SubmitNtmsOperatorRequestA(session, NTMS_OPREQ_MESSAGE, "change the tape", &first, nullptr, &request),
              0u);
    const WCHAR wide[] = {'w', 'i', 'd', 'e', 0};
    ASSERT_EQ(SubmitNtmsOperatorRequestW(session, NTMS_OPREQ_MESSAGE, wide, nullptr, nullptr, &request), 0u);
    NTMS_GUID moved = made.cartridges[5].physical;
    ASSERT_EQ(MoveToNtmsMediaPool(session, &moved, &app), 0u);

    // And what the control calls build.
    NTMS_GUID library = rsmsim::addLibrary(rsmsim::LibrarySpec{"LIB2", NTMS_LIBRARYTYPE_OFFLINE, NTMS_READY, {}});
    rsmsim::addLibraryMediaType(library, made.mediaType);
    rsmsim::setLibraryState(made.library, NTMS_NEEDS_SERVICE);
    NTMS_GUID slot = rsmsim::addSlot(library, 1);
    rsmsim::addDrive(library, "\\\\.\\Tape9");
    rsmsim::CartridgeSpec cartridge;
    cartridge.library = library;
    cartridge.mediaType = made.mediaType;
    cartridge.homeSlot = slot;
    cartridge.barCode = "NEW001";
    cartridge.sides = {rsmsim::SideSpec{"NEW001", "VRX Standard Label", "side A"}};
    cartridge.allocated = true;
    rsmsim::addCartridge(cartridge);
    rsmsim::loadDrive(made.drives[3], made.cartridges[7].sides[0], NTMS_DRIVESTATE_LOADED);
    CloseNtmsSession(session);

    const std::string served = rsmsim::saveWorld();
    ASSERT_TRUE(rsmsim::stopWorldService(world_, error)) << error;
    ASSERT_TRUE(rsmsim::useWorld(world_, error)) << error; // a new service, reading the database
    EXPECT_EQ(rsmsim::saveWorld(), served);
}

// What a client sends is checked: an oversized, malformed or unknown
// message is answered with an error and that connection closed; every other
// connection is served on.
TEST_F(Service, MalformedMessagesCloseOnlyTheirConnection)
{
    using namespace rsmsim::wire;
    std::string error;
    ASSERT_TRUE(rsmsim::useWorld(world_, error)) << error;
    HANDLE session = OpenNtmsSessionA(nullptr, "steady", 0);
    ASSERT_NE(session, INVALID_HANDLE_VALUE);

    auto answerTo = [&](bool greet, const std::string& frame) {
        int fd = rawConnection(greet);
        EXPECT_EQ(::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL), static_cast<ssize_t>(frame.size()));
        std::string answer;
        Received first = receiveMessage(fd, answer);
        std::string rest;
        Received after = receiveMessage(fd, rest); // the service hangs up
        ::close(fd);
        EXPECT_EQ(after, Received::Closed);
        Reader reader(answer);
        Status status{};
        std::string text;
        return first == Received::Message && reader(status, text) && status == Status::Error ? text : "(no error)";
    };
    auto framed = [](const std::string& payload) {
        std::string frame(4, '\0');
        for (int i = 0; i < 4; ++i)
            frame[i] = static_cast<char>((payload.size() >> (8 * i)) & 0xFF);
        return frame + payload;
    };
    auto request = [](Proc proc, auto... arguments) {
        Writer w;
        w(proc, arguments...);
        return w.bytes();
    };
    const std::string session64 = request(Proc::CloseSession).substr(0, 2) + std::string(8, '\x01');

    struct Case {
        const char* name;
        bool greet;
        std::string frame;
        const char* message;
    };
    const Case cases[] = {
        {"oversized", true, std::string("\xFF\xFF\xFF\x7F", 4), "at most"},
        {"no handshake", false, framed(request(Proc::Reset)), "handshake"},
        {"other version", false,
         framed(request(Proc::Hello, std::string(kMagic, sizeof kMagic), std::uint32_t{kVersion + 1})), "handshake"},
        {"unknown procedure", true, framed(std::string("\xE7\x03", 2)), "unknown procedure"},
        {"arguments cut short", true, framed(session64.substr(0, 5)), "malformed"},
        {"arguments left over", true, framed(session64 + "x"), "malformed"},
        {"text longer than the message", true,
         framed(request(Proc::FindPool).substr(0, 2) + std::string("\xFF\xFF\xFF\x00", 4) + "Free"), "malformed"},
        {"record of a wrong size", true,
         framed(request(Proc::GetInformation, session, std::optional<NTMS_GUID>{},
                        std::optional<std::string>(std::string(100, 'x')))),
         "malformed"},
    };
    for (const auto& c : cases) {
        EXPECT_NE(answerTo(c.greet, c.frame).find(c.message), std::string::npos) << c.name;
        // The steady client is served on, its session open.
        EXPECT_EQ(rsmsim::sessionApplication(session), "steady") << c.name;
    }
    EXPECT_EQ(CloseNtmsSession(session), 0u);
}

// A host waiting for the operator's answer holds nothing in the service:
// other clients are served meanwhile, and the answer, from any of them,
// releases it at once.
TEST_F(Service, AWaitingHostIsReleasedByTheAnswerOfAnotherClient)
{
    std::string error;
    ASSERT_TRUE(rsmsim::useWorld(world_, error)) << error;
    rsmsim::reset();
    rsmsim::buildDefaultWorld();
    HANDLE session = OpenNtmsSessionA(nullptr, "waiting host", 0);
    NTMS_GUID satisfied{}, refused{}, open{};
    for (NTMS_GUID* request : {&satisfied, &refused, &open})
        ASSERT_EQ(SubmitNtmsOperatorRequestA(session, NTMS_OPREQ_MESSAGE, "insert", nullptr, nullptr, request), 0u);

    using Clock = std::chrono::steady_clock;
    auto waitFor = [&](NTMS_GUID request, const char* answer, const char* number) {
        DWORD result = 0;
        std::thread host([&] { result = WaitForNtmsOperatorRequest(session, &request, 20000); });
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(rsmhost({"requests"}), 0) << "another client is served while the host waits";
        EXPECT_EQ(rsmhost({answer, number}), 0);
        auto answered = Clock::now();
        host.join();
        EXPECT_LT(Clock::now() - answered, std::chrono::seconds(1)) << answer;
        return result;
    };
    EXPECT_EQ(waitFor(satisfied, "satisfy", "1"), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(waitFor(refused, "refuse", "2"), static_cast<DWORD>(ERROR_CANCELLED));
    EXPECT_EQ(WaitForNtmsOperatorRequest(session, &open, 50), static_cast<DWORD>(ERROR_TIMEOUT));
    NTMS_GUID unknown{};
    unknown.Data1 = 0x42;
    EXPECT_EQ(WaitForNtmsOperatorRequest(session, &unknown, 50), static_cast<DWORD>(ERROR_OBJECT_NOT_FOUND));
    EXPECT_EQ(CloseNtmsSession(session), 0u);
    EXPECT_EQ(WaitForNtmsOperatorRequest(session, &open, 50), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

// A session belongs to the connection that opened it: no other may use it,
// and it is closed when its process goes away.
TEST_F(Service, SessionOfAKilledClientIsClosedAndNoOtherClientsToUse)
{
    std::string error;
    ASSERT_TRUE(rsmsim::useWorld(world_, error)) << error;
    int opened[2];
    ASSERT_EQ(::pipe(opened), 0);
    pid_t child = ::fork();
    if (child == 0) {
        std::string childError;
        if (!rsmsim::useWorld(world_, childError)) std::_Exit(1);
        HANDLE held = OpenNtmsSessionA(nullptr, "doomed", 0);
        std::uint64_t number = reinterpret_cast<std::uintptr_t>(held);
        (void)!::write(opened[1], &number, sizeof number);
        ::pause();
        std::_Exit(0);
    }
    std::uint64_t number = 0;
    ASSERT_EQ(::read(opened[0], &number, sizeof number), static_cast<ssize_t>(sizeof number));
    HANDLE held = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(number));
    ASSERT_EQ(rsmsim::sessionApplication(held), "doomed");

    // Another connection cannot close it, nor work with it.
    EXPECT_EQ(CloseNtmsSession(held), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    NTMS_GUID list[4];
    DWORD size = 4;
    EXPECT_EQ(EnumerateNtmsObject(held, nullptr, list, &size, NTMS_LIBRARY, 0),
              static_cast<DWORD>(ERROR_INVALID_HANDLE));

    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    bool closed = false;
    for (int attempt = 0; attempt < 200 && !closed; ++attempt) {
        std::vector<HANDLE> open = rsmsim::openSessions();
        closed = std::find(open.begin(), open.end(), held) == open.end();
        if (!closed) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(closed);
    EXPECT_EQ(rsmsim::sessionApplication(held), "");
}

TEST_F(Service, SocketIsTheOwnersAloneAndTheServiceEndsWhenIdle)
{
    ASSERT_EQ(rsmhost({"init-world"}), 0);
    std::string socket = rsmsim::wire::socketPath(world_);
    ::setenv("RSMSIM_IDLE_SECONDS", "1", 1);
    ASSERT_EQ(rsmhost({"show"}), 0);
    ::unsetenv("RSMSIM_IDLE_SECONDS");
    struct stat info {};
    ASSERT_EQ(::stat(socket.c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    bool ended = false;
    for (int attempt = 0; attempt < 400 && !ended; ++attempt) {
        ended = !fs::exists(socket);
        if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(ended);
    EXPECT_EQ(rsmhost({"show"}), 0); // and a client starts it again
}

// Over TCP, on loopback and only when asked, a connection presents the
// token of the world's TCP file first; any other first message ends it.
TEST_F(Service, TcpServesOnlyThoseWhoPresentTheToken)
{
    ASSERT_EQ(rsmhost({"show"}), 0);
    EXPECT_FALSE(fs::exists(rsmsim::wire::tcpFilePath(world_))); // not asked: no TCP
    std::string error;
    ASSERT_TRUE(rsmsim::stopWorldService(world_, error)) << error;

    ::setenv("RSMSIM_TCP", "1", 1);
    ASSERT_EQ(rsmhost({"show"}), 0);
    ::unsetenv("RSMSIM_TCP");
    std::string file = rsmsim::wire::tcpFilePath(world_);
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    std::uint16_t port = 0;
    std::string token;
    ASSERT_TRUE(rsmsim::wire::parseTcpFile(readFile(file), port, token)) << readFile(file);

    auto connectTcp = [&] {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        return fd;
    };
    using rsmsim::wire::Proc;
    rsmsim::wire::Writer hello;
    hello(Proc::Hello, std::string(rsmsim::wire::kMagic, sizeof rsmsim::wire::kMagic), rsmsim::wire::kVersion);
    std::string wrong = token;
    wrong.back() = wrong.back() == '0' ? '1' : '0';
    std::vector<std::string> refused;
    for (const std::string& first : {std::string("Token:") + wrong, std::string("Token:"), std::string("Hello")}) {
        rsmsim::wire::Writer w;
        if (first == "Hello")
            w = hello;
        else
            w(Proc::Token, first.substr(6));
        refused.push_back(w.bytes());
    }
    for (const auto& first : refused) {
        int fd = connectTcp();
        ASSERT_TRUE(rsmsim::wire::sendMessage(fd, first));
        std::string answer;
        ASSERT_EQ(rsmsim::wire::receiveMessage(fd, answer), rsmsim::wire::Received::Message);
        EXPECT_EQ(answer[0], static_cast<char>(rsmsim::wire::Status::Error));
        EXPECT_EQ(rsmsim::wire::receiveMessage(fd, answer), rsmsim::wire::Received::Closed); // hung up
        ::close(fd);
    }

    int fd = connectTcp();
    rsmsim::wire::Writer presented;
    presented(Proc::Token, token);
    std::string answer;
    ASSERT_TRUE(rsmsim::wire::sendMessage(fd, presented.bytes()));
    ASSERT_EQ(rsmsim::wire::receiveMessage(fd, answer), rsmsim::wire::Received::Message);
    EXPECT_EQ(answer[0], static_cast<char>(rsmsim::wire::Status::Ok));
    ASSERT_TRUE(rsmsim::wire::sendMessage(fd, hello.bytes()));
    ASSERT_EQ(rsmsim::wire::receiveMessage(fd, answer), rsmsim::wire::Received::Message);
    EXPECT_EQ(answer[0], static_cast<char>(rsmsim::wire::Status::Ok));
    rsmsim::wire::Writer list;
    list(Proc::OperatorRequests);
    ASSERT_TRUE(rsmsim::wire::sendMessage(fd, list.bytes()));
    ASSERT_EQ(rsmsim::wire::receiveMessage(fd, answer), rsmsim::wire::Received::Message);
    EXPECT_EQ(answer[0], static_cast<char>(rsmsim::wire::Status::Ok));
    ::close(fd);

    ASSERT_TRUE(rsmsim::stopWorldService(world_, error)) << error;
    EXPECT_FALSE(fs::exists(file)); // the service takes its port and token with it
}

} // namespace
