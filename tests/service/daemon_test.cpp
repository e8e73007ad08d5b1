// The service as a program an operator runs: what it costs a client to
// hold it, who may reach it, what it does with its files and with a
// database that goes wrong under it, and how it is started, stopped and
// asked.  Each case has a directory of its own and ends the service it
// started.
//
//   Daemon               the fixture: the service started by hand, raw connections
//   resources            announced lengths, the handshake's time, descriptors, memory
//   who is who           the owner's connections only, the files' modes, links
//   the database         gone wrong under the service, a file that is no world
//   operating it         the command line, status, TCP on request, the log
#include "run_program.h"

#include <gtest/gtest.h>

#include <wire/procedures.h>

#include <rsmsim/client.h>
#include <rsmsim/control.h>

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define UNDER_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define UNDER_SANITIZER 1
#endif
#endif

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using namespace rsmsim::wire;
using namespace std::chrono_literals;

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// A line of /proc/PID/status, in kB.
long statusKb(pid_t pid, const std::string& field)
{
    std::istringstream lines(readFile("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(field + ":", 0) == 0) return std::atol(line.c_str() + field.size() + 1);
    return -1;
}

// The CPU time a process has used, in clock ticks.
long cpuTicks(pid_t pid)
{
    std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; fields >> field; ++i) {
        if (i == 14) utime = std::atol(field.c_str());
        if (i == 15) {
            stime = std::atol(field.c_str());
            break;
        }
    }
    return utime + stime;
}

std::string hello()
{
    Writer w;
    w(Proc::Hello, std::string(kMagic, sizeof kMagic), kVersion);
    return w.bytes();
}

// The text of an error answer, or "" for any other.
std::string errorText(const std::string& answer)
{
    Reader reader(answer);
    Status status{};
    std::string text;
    return reader(status, text) && status == Status::Error ? text : "";
}

class Daemon : public ::testing::Test {
  protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "rsmsimd-daemon-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        world_ = (dir_ / "world.db").string();
        ::setenv("RSMSIM_SERVICE", RSMSIMD_BINARY, 1);
    }
    void TearDown() override
    {
        for (int fd : open_)
            ::close(fd);
        std::string error;
        rsmsim::useLocalWorld();
        rsmsim::stopWorldService(world_, error);
        if (service_ > 0) {
            ::kill(service_, SIGKILL);
            ::waitpid(service_, nullptr, 0);
        }
        ::umask(077);
        fs::remove_all(dir_);
    }

    struct Started {
        std::string word; // "ready", or why not
        int exit = -1;    // when it ended at once
    };

    // Starts rsmsimd on the case's world with these arguments and limits,
    // as the case's child, and waits for its word.
    Started start(std::vector<std::string> args = {}, rlim_t files = 0, rlim_t addressSpace = 0)
    {
        int ready[2];
        EXPECT_EQ(::pipe(ready), 0);
        pid_t child = ::fork();
        if (child == 0) {
            ::close(ready[0]);
            if (files) {
                rlimit limit{files, files};
                ::setrlimit(RLIMIT_NOFILE, &limit);
            }
            if (addressSpace) {
                rlimit limit{addressSpace, addressSpace};
                ::setrlimit(RLIMIT_AS, &limit);
            }
            int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 2);
            std::vector<std::string> all{RSMSIMD_BINARY, "--world", world_, "--ready-fd", std::to_string(ready[1])};
            all.insert(all.end(), args.begin(), args.end());
            std::vector<char*> argv;
            for (auto& arg : all)
                argv.push_back(arg.data());
            argv.push_back(nullptr);
            ::execv(RSMSIMD_BINARY, argv.data());
            std::_Exit(126);
        }
        ::close(ready[1]);
        Started started;
        char buffer[512];
        for (ssize_t n; (n = ::read(ready[0], buffer, sizeof buffer)) > 0;)
            started.word.append(buffer, static_cast<size_t>(n));
        ::close(ready[0]);
        while (!started.word.empty() && started.word.back() == '\n')
            started.word.pop_back();
        int status = 0;
        if (started.word != "ready" || ::waitpid(child, &status, WNOHANG) == child) {
            if (::waitpid(child, &status, WNOHANG) == 0) ::waitpid(child, &status, 0);
            started.exit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        } else {
            service_ = child;
        }
        return started;
    }

    // Whether the service this case started still runs (it is reaped when
    // it has ended).
    bool serviceRuns()
    {
        if (service_ <= 0) return false;
        if (::waitpid(service_, &ended_, WNOHANG) == 0) return true;
        service_ = -1;
        return false;
    }

    bool waitForEnd(std::chrono::milliseconds most)
    {
        auto until = std::chrono::steady_clock::now() + most;
        while (serviceRuns() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(20ms);
        return !serviceRuns();
    }

    // A raw connection to the socket, kept until the case ends unless closed.
    int connection(bool greet)
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::string path = socketPath(world_);
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd);
            return -1;
        }
        timeval patience{10, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
        if (greet) {
            std::string answer;
            if (!sendMessage(fd, hello()) || receiveMessage(fd, answer) != Received::Message || answer[0] != 0) {
                ::close(fd);
                return -1;
            }
        }
        open_.push_back(fd);
        return fd;
    }

    void closeAll()
    {
        for (int fd : open_)
            ::close(fd);
        open_.clear();
    }

    // One request on a greeted connection; its answer.
    std::string ask(int fd, const std::string& request)
    {
        std::string answer;
        EXPECT_TRUE(sendMessage(fd, request));
        EXPECT_EQ(receiveMessage(fd, answer), Received::Message);
        return answer;
    }

    // A fresh client of the world is served.
    bool served()
    {
        int fd = connection(true);
        if (fd < 0) return false;
        Writer request;
        request(Proc::OpenSessions);
        std::string answer;
        return sendMessage(fd, request.bytes()) && receiveMessage(fd, answer) == Received::Message && answer[0] == 0;
    }

    int rsmhost(const std::vector<std::string>& args, std::string* out = nullptr)
    {
        fs::path file = dir_ / ("out-" + std::to_string(++runs_));
        std::vector<std::string> all{"--world", world_};
        all.insert(all.end(), args.begin(), args.end());
        int status = runProgram(RSMHOST_BINARY, all, file, "");
        if (out) *out = readFile(file);
        fs::remove(file);
        return status;
    }

    fs::path dir_;
    std::string world_;
    pid_t service_ = -1;
    int ended_ = 0;
    std::vector<int> open_;
    int runs_ = 0;
};

// ---- resources -----------------------------------------------------------------

// A length is only the client's word: announced and not sent it costs the
// service nothing, before the handshake it is refused at once, and an
// enumeration that claims room for millions of ids is answered with what
// the listing holds.
TEST_F(Daemon, AnnouncedLengthsCostNothing)
{
    ASSERT_EQ(start().word, "ready");
    long before = statusKb(service_, "VmRSS");
    const std::string announces64MiB = std::string("\x00\x00\x00\x04", 4) + "x";

    for (int i = 0; i < 4; ++i) {
        int fd = connection(false);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::send(fd, announces64MiB.data(), announces64MiB.size(), MSG_NOSIGNAL), 5);
        std::string answer;
        ASSERT_EQ(receiveMessage(fd, answer), Received::Message);
        EXPECT_NE(errorText(answer).find("before its handshake"), std::string::npos) << errorText(answer);
    }
    for (int i = 0; i < 4; ++i) {
        int fd = connection(true);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::send(fd, announces64MiB.data(), announces64MiB.size(), MSG_NOSIGNAL), 5);
    }
    int fd = connection(true);
    Writer open;
    open(Proc::OpenSession, OpenIn{std::string("big list"), 0});
    std::string answer = ask(fd, open.bytes());
    Reader opened(answer);
    Status status{};
    OpenOut session;
    ASSERT_TRUE(opened(status, session));
    for (int i = 0; i < 20; ++i) {
        Writer list;
        list(Proc::Enumerate, EnumerateIn{session.session, std::nullopt, true, DWORD{4000000}, NTMS_LIBRARY, 0});
        std::string listing = ask(fd, list.bytes());
        Reader listed(listing);
        EnumerateOut out;
        ASSERT_TRUE(listed(status, out) && listed.finished()) << errorText(listing);
        EXPECT_EQ(out.result, 0u);
        EXPECT_EQ(out.list.size(), 1u); // the default world's one library
    }
    std::this_thread::sleep_for(200ms);
    EXPECT_LT(statusKb(service_, "VmHWM") - before, 16 * 1024) << "kB more at the peak than before";
    EXPECT_TRUE(served());
}

// A connection that does not finish its handshake is ended after a few
// seconds, and does not keep the service from ending when idle.
TEST_F(Daemon, UnfinishedHandshakesAreTimedAndDoNotCountAsClients)
{
    ASSERT_EQ(start({"--idle", "1"}).word, "ready");
    int silent = connection(false);
    ASSERT_GE(silent, 0);
    EXPECT_TRUE(waitForEnd(4s)) << "an unauthenticated connection kept the service alive";

    ASSERT_EQ(start({"--idle", "0"}).word, "ready");
    silent = connection(false);
    ASSERT_GE(silent, 0);
    auto since = std::chrono::steady_clock::now();
    char byte;
    EXPECT_EQ(::recv(silent, &byte, 1, 0), 0); // the service hung up
    auto waited = std::chrono::steady_clock::now() - since;
    EXPECT_GT(waited, 3s);
    EXPECT_LT(waited, 9s);
    EXPECT_TRUE(serviceRuns());
}

// Out of descriptors the service refuses the connections it cannot hold,
// backs off instead of spinning on accept, and serves again once some are
// free.
TEST_F(Daemon, OutOfDescriptorsRefusesWithoutSpinning)
{
#ifdef UNDER_SANITIZER
    // Seen under AddressSanitizer: a thread made while descriptors run out
    // starts although its creation was reported as failed.
    GTEST_SKIP() << "a sanitizer's thread creation fails half-way without descriptors; the native build checks this";
#endif
    ASSERT_EQ(start({"--idle", "0"}, 32).word, "ready");
    int held = 0;
    for (int i = 0; i < 48; ++i)
        if (connection(true) >= 0) ++held;
    EXPECT_LT(held, 32);
    EXPECT_GT(held, 10);
    long ticks = cpuTicks(service_);
    // Clients keep knocking meanwhile: each is refused, none waits.
    for (int i = 0; i < 10; ++i) {
        auto since = std::chrono::steady_clock::now();
        EXPECT_FALSE(served());
        EXPECT_LT(std::chrono::steady_clock::now() - since, 2s);
        std::this_thread::sleep_for(100ms);
    }
    long used = cpuTicks(service_) - ticks;
    EXPECT_LT(used, sysconf(_SC_CLK_TCK) / 2) << "the service spun for " << used << " ticks";
    closeAll();
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(served());
    EXPECT_TRUE(serviceRuns());
    EXPECT_NE(readFile(world_ + ".log").find("refused a connection"), std::string::npos);
}

// Under an address-space limit, a connection for which no thread can be
// made is refused; the service neither aborts nor stops serving.
TEST_F(Daemon, OutOfMemoryRefusesTheConnectionAndServesOn)
{
#ifdef UNDER_SANITIZER
    GTEST_SKIP() << "a sanitizer's shadow memory does not fit under an address-space limit";
#else
    ASSERT_EQ(start({"--idle", "0"}, 0, rlim_t{400} << 20).word, "ready");
    int held = 0;
    for (int i = 0; i < 120; ++i)
        if (connection(true) >= 0) ++held;
    EXPECT_LT(held, 120) << "no connection met the limit; the test shows nothing";
    EXPECT_TRUE(serviceRuns()) << "the service ended with status " << ended_;
    closeAll();
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(served());
    EXPECT_NE(readFile(world_ + ".log").find("no thread to serve it"), std::string::npos);
#endif
}

// ---- who is who ----------------------------------------------------------------

// Another user who reaches the socket is refused by its credentials.
TEST_F(Daemon, ConnectionsOfAnotherUserAreRefused)
{
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to connect as another user";
    ASSERT_EQ(start({"--idle", "0"}).word, "ready");
    // Opened wide, as a careless owner might: the credentials still decide.
    ::chmod(dir_.c_str(), 0755);
    ::chmod(socketPath(world_).c_str(), 0777);
    int told[2];
    ASSERT_EQ(::pipe(told), 0);
    pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) std::_Exit(125);
        int fd = connection(false);
        std::string answer;
        // (The refusal may come, and the service hang up, before the
        // handshake is sent: it is read whether that send got through or not.)
        if (fd >= 0) (void)sendMessage(fd, hello());
        std::string text =
            fd >= 0 && receiveMessage(fd, answer) == Received::Message ? errorText(answer) : "(no answer)";
        (void)!::write(told[1], text.data(), text.size());
        std::_Exit(0);
    }
    ::close(told[1]);
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = ::read(told[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(n));
    ::close(told[0]);
    ::waitpid(child, nullptr, 0);
    EXPECT_NE(text.find("owner alone"), std::string::npos) << text;
    EXPECT_NE(readFile(world_ + ".log").find("refused a connection of user 65534"), std::string::npos);
    EXPECT_TRUE(served());
}

// Whatever the umask, every file beside the world is its owner's alone.
TEST_F(Daemon, FilesAreTheOwnersAloneWhateverTheUmask)
{
    ::umask(022);
    ASSERT_EQ(rsmhost({"init-world"}), 0);
    ASSERT_EQ(rsmhost({"service", "start", "--tcp"}), 0);
    for (const char* suffix : {"", "-wal", "-shm", ".lock", ".sock", ".tcp", ".log"}) {
        struct stat info {};
        ASSERT_EQ(::stat((world_ + suffix).c_str(), &info), 0) << suffix;
        EXPECT_EQ(info.st_mode & 0777, 0600u) << "world.db" << suffix;
    }
}

// A link planted in place of one of the world's files, or a file of
// another user there, is refused, and what the link points to is left as
// it was.
TEST_F(Daemon, PlantedLinksAndForeignFilesAreRefused)
{
    struct Case {
        const char* suffix;
        bool foreign; // owned by another user instead of a link
    };
    for (const Case& c :
         {Case{".lock", false}, Case{".log", false}, Case{"", false}, Case{".lock", true}, Case{"", true}}) {
        if (c.foreign && ::geteuid() != 0) continue; // only root can give a file away
        fs::remove_all(dir_);
        fs::create_directory(dir_);
        ASSERT_EQ(rsmhost({"init-world"}), 0);
        std::string planted = world_ + c.suffix;
        fs::path target = c.foreign ? fs::path(planted) : dir_ / "victim";
        if (std::string(c.suffix).empty())
            fs::rename(world_, target);
        else
            writeFile(target, "keep me\n");
        std::string kept = readFile(target);
        if (c.foreign)
            ASSERT_EQ(::chown(planted.c_str(), 65534, 65534), 0);
        else
            fs::create_symlink(target, planted);
        Started started = start();
        std::string what = std::string("world.db") + c.suffix + (c.foreign ? " of another user" : " as a link");
        EXPECT_NE(started.word, "ready") << what;
        EXPECT_EQ(started.exit, 1) << what;
        EXPECT_EQ(readFile(target), kept) << what;
    }
}

// The port file of a killed service is not taken for a live one: the next
// service removes it, or replaces it with its own.
TEST_F(Daemon, PortFileOfAKilledServiceIsReplacedAtStart)
{
    ASSERT_EQ(start({"--tcp"}).word, "ready");
    std::string file = tcpFilePath(world_);
    std::string first = readFile(file);
    ASSERT_FALSE(first.empty());
    ::kill(service_, SIGKILL);
    EXPECT_TRUE(waitForEnd(2s));
    EXPECT_EQ(readFile(file), first); // a kill leaves it

    ASSERT_EQ(start().word, "ready");
    EXPECT_FALSE(fs::exists(file)) << "a service without TCP left a dead port's file";
    ::kill(service_, SIGKILL);
    EXPECT_TRUE(waitForEnd(2s));

    writeFile(file, first);
    ASSERT_EQ(start({"--tcp"}).word, "ready");
    EXPECT_NE(readFile(file), first);
    ::kill(service_, SIGTERM);
    EXPECT_TRUE(waitForEnd(3s));
    EXPECT_FALSE(fs::exists(file));
}

// ---- the database --------------------------------------------------------------

// Whatever becomes of the database under the service, the next request is
// answered with an error, and the service ends, saying why.
TEST_F(Daemon, DatabaseGoneWrongAnswersErrorsAndEndsTheService)
{
    struct Case {
        const char* name;
        void (*damage)(const std::string& world);
        const char* logged;
    };
    const Case cases[] = {
        {"deleted", [](const std::string& w) { fs::remove(w); }, "was deleted"},
        {"moved", [](const std::string& w) { fs::rename(w, w + ".moved"); }, "was moved away"},
        {"replaced",
         [](const std::string& w) {
             fs::copy_file(w, w + ".copy");
             fs::rename(w + ".copy", w);
         },
         "was replaced"},
        {"truncated", [](const std::string& w) { fs::resize_file(w, 0); }, "was truncated"},
        {"overwritten", [](const std::string& w) { writeFile(w, std::string(4096, 'x')); }, "overwritten"},
    };
    for (const Case& c : cases) {
        fs::remove_all(dir_);
        fs::create_directory(dir_);
        ASSERT_EQ(start({"--idle", "0"}).word, "ready") << c.name;
        int fd = connection(true);
        Writer open;
        open(Proc::OpenSession, OpenIn{std::string("doomed"), 0});
        ASSERT_EQ(ask(fd, open.bytes())[0], 0) << c.name;
        c.damage(world_);
        EXPECT_NE(errorText(ask(fd, open.bytes())).find("database"), std::string::npos) << c.name;
        EXPECT_TRUE(waitForEnd(3s)) << c.name;
        EXPECT_NE(readFile(world_ + ".log").find(c.logged), std::string::npos)
            << c.name << ": " << readFile(world_ + ".log");
    }
    // Moved: the name was free, and a new service would make a world
    // there; overwritten or truncated: a new service refuses the file.
    Started again = start();
    EXPECT_NE(again.word, "ready");
    EXPECT_NE(again.word.find("not a world database"), std::string::npos) << again.word;
}

// A file that is no world is refused as it is, never made into one.
TEST_F(Daemon, FileThatIsNoWorldIsRefusedAndKept)
{
    struct Case {
        const char* name;
        void (*make)(const std::string& world);
    };
    const Case cases[] = {
        {"empty", [](const std::string& w) { writeFile(w, ""); }},
        {"text", [](const std::string& w) { writeFile(w, "my notes\n"); }},
        {"another database",
         [](const std::string& w) {
             sqlite3* db = nullptr;
             sqlite3_open(w.c_str(), &db);
             sqlite3_exec(db, "CREATE TABLE notes(line TEXT); INSERT INTO notes VALUES('mine')", nullptr, nullptr,
                          nullptr);
             sqlite3_close(db);
         }},
    };
    for (const Case& c : cases) {
        fs::remove(world_);
        c.make(world_);
        std::string before = readFile(world_);
        Started started = start();
        EXPECT_NE(started.word.find("not a world database"), std::string::npos) << c.name << ": " << started.word;
        EXPECT_EQ(started.exit, 1) << c.name;
        EXPECT_EQ(readFile(world_), before) << c.name;
    }
}

// ---- operating it --------------------------------------------------------------

TEST_F(Daemon, CommandLineIsChecked)
{
    auto run = [&](std::vector<std::string> args, std::string* err = nullptr) {
        fs::path file = dir_ / "stderr";
        int status = runProgram(RSMSIMD_BINARY, args, "/dev/null", file);
        if (err) *err = readFile(file);
        return status;
    };
    EXPECT_EQ(run({"--help"}), 0);
    EXPECT_EQ(run({"--version"}), 0);
    for (auto wrong : std::vector<std::vector<std::string>>{{"--world", world_, "--idle", "abc"},
                                                            {"--world", world_, "--idle", "-1"},
                                                            {"--world", world_, "--idle"},
                                                            {"--world", world_, "--ready-fd", "x"},
                                                            {"--idle", "5"},
                                                            {"--world", world_, "--bogus"}}) {
        std::string err;
        EXPECT_EQ(run(wrong, &err), 2) << wrong.back();
        EXPECT_FALSE(err.empty()) << wrong.back();
    }
    EXPECT_FALSE(fs::exists(world_)); // nothing started

    // A second service on the same world says so and fails.
    ASSERT_EQ(start({"--idle", "0"}).word, "ready");
    std::string err;
    EXPECT_EQ(run({"--world", world_}, &err), 3);
    EXPECT_NE(err.find("another service (process " + std::to_string(service_) + ")"), std::string::npos) << err;
}

// status says what the service is doing; start --tcp turns TCP on in a
// service that runs; stop ends it, and the log tells each.
TEST_F(Daemon, StatusStartWithTcpAndStop)
{
    std::string out;
    EXPECT_EQ(rsmhost({"service", "status"}), 6);
    ASSERT_EQ(rsmhost({"service", "start"}), 0);
    std::string error;
    ASSERT_TRUE(rsmsim::useWorld(world_, error)) << error;
    HANDLE session = OpenNtmsSessionA(nullptr, "status", 0);
    ASSERT_NE(session, INVALID_HANDLE_VALUE);
    ASSERT_EQ(rsmhost({"--json", "service", "status"}, &out), 0);
    Json status = Json::parse(out)["result"];
    EXPECT_EQ(status["pid"], std::atoi(readFile(world_ + ".lock").c_str()));
    EXPECT_EQ(status["world"], world_);
    EXPECT_EQ(status["socket"], socketPath(world_));
    EXPECT_EQ(status["tcpPort"], 0);
    EXPECT_EQ(status["connections"], 1); // this process; the asker is not counted
    EXPECT_EQ(status["sessions"], 1);
    EXPECT_EQ(status["idleSecondsLeft"], -1); // started by an operator: no idle end

    ASSERT_EQ(rsmhost({"--json", "service", "start", "--tcp"}, &out), 0);
    unsigned port = Json::parse(out)["result"]["tcpPort"];
    std::uint16_t filed = 0;
    std::string token;
    ASSERT_TRUE(parseTcpFile(readFile(tcpFilePath(world_)), filed, token));
    EXPECT_EQ(filed, port);
    EXPECT_NE(port, 0u);
    EXPECT_EQ(CloseNtmsSession(session), 0u); // the same service, the same session

    rsmsim::useLocalWorld();
    ASSERT_EQ(rsmhost({"service", "stop"}), 0);
    EXPECT_FALSE(fs::exists(socketPath(world_)));
    EXPECT_FALSE(fs::exists(tcpFilePath(world_)));
    std::string log = readFile(world_ + ".log");
    for (const char* line : {"started: world", "serving on TCP 127.0.0.1:", "stopped: asked to end"})
        EXPECT_NE(log.find(line), std::string::npos) << line << " in\n" << log;
}

// start --web serves the console and hands out its address with the token;
// status names the console without it, and never one a killed service left.
TEST_F(Daemon, StartWithWebPrintsTheConsoleStatusNamesItWithoutItsToken)
{
    std::string out;
    // What a killed service's console left beside the world is not this one's.
    writeFile(world_ + ".web", "http://127.0.0.1:9/?token=0123456789abcdef\n");
    auto hourAgo = fs::file_time_type::clock::now() - std::chrono::hours(1);
    fs::last_write_time(world_ + ".web", hourAgo);
    ASSERT_EQ(rsmhost({"service", "start"}), 0);
    ASSERT_EQ(rsmhost({"--json", "service", "status"}, &out), 0);
    EXPECT_TRUE(Json::parse(out)["result"]["console"].is_null()) << out;

    ASSERT_EQ(rsmhost({"--json", "service", "start", "--web"}, &out), 0);
    Json started = Json::parse(out)["result"];
    std::string address = started["address"], console = started["console"];
    size_t token = address.find("/?token=");
    ASSERT_NE(token, std::string::npos) << address;
    EXPECT_EQ(address.rfind("http://127.0.0.1:", 0), 0u) << address;
    EXPECT_EQ(console, address.substr(0, token + 1));
    std::string secret = address.substr(token + 8);
    EXPECT_EQ(secret.size(), 32u);
    EXPECT_EQ(readFile(world_ + ".web"), address + "\n");
    EXPECT_EQ(fs::status(world_ + ".web").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    ASSERT_EQ(rsmhost({"service", "status"}, &out), 0);
    EXPECT_NE(out.find(console), std::string::npos) << out;
    EXPECT_EQ(out.find(secret), std::string::npos) << "status shows the token:\n" << out;
    // Asked again, the same console.
    ASSERT_EQ(rsmhost({"--json", "service", "start", "--web"}, &out), 0);
    EXPECT_EQ(Json::parse(out)["result"]["address"], address);
    EXPECT_EQ(rsmhost({"service", "status", "--web"}), 2);

    ASSERT_EQ(rsmhost({"service", "stop"}), 0);
    EXPECT_FALSE(fs::exists(world_ + ".web"));
    EXPECT_EQ(readFile(world_ + ".log").find(secret), std::string::npos) << "the log holds the token";
}

// The log is kept below its size: a full one is turned into FILE.log.1.
TEST_F(Daemon, FullLogIsTurnedAside)
{
    std::string full(1 << 20, 'o');
    writeFile(world_ + ".log", full);
    ASSERT_EQ(start().word, "ready");
    EXPECT_EQ(readFile(world_ + ".log.1"), full);
    EXPECT_NE(readFile(world_ + ".log").find("started: world"), std::string::npos);
}

#if RSMSIMD_SOCKET_ACTIVATION
// Started by systemd's socket activation, the service serves on the socket
// it is handed and leaves that socket to systemd when it ends.
TEST_F(Daemon, ServesTheSocketSystemdHandsIt)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string path = socketPath(world_);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 16), 0);
    pid_t child = ::fork();
    if (child == 0) {
        ::dup2(listener, 3);
        ::setenv("LISTEN_FDS", "1", 1);
        ::setenv("LISTEN_PID", std::to_string(::getpid()).c_str(), 1);
        std::vector<std::string> all{RSMSIMD_BINARY, "--world", world_, "--idle", "1"};
        std::vector<char*> argv;
        for (auto& arg : all)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        ::execv(RSMSIMD_BINARY, argv.data());
        std::_Exit(126);
    }
    ::close(listener);
    service_ = child;
    EXPECT_TRUE(served()); // the queue waits while the service opens its world
    closeAll();
    EXPECT_TRUE(waitForEnd(5s));
    EXPECT_TRUE(fs::exists(path)) << "systemd's socket was removed";
    EXPECT_NE(readFile(world_ + ".log").find("(from systemd)"), std::string::npos);
}
#endif

} // namespace
