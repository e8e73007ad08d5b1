// The world's service with real processes around it.  Each case has a
// directory of its own for the world database and its socket, and stops
// the service it started.
//
//   Service                     the fixture: a directory, rsmhost runs, the service stopped
//   logicalMedia, inFreePool    what a world holds
//   the cases                   many clients, kills and restarts, malformed
//                               messages, a killed client, the socket, TCP
#include <gtest/gtest.h>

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
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <netinet/in.h>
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

class Service : public ::testing::Test {
  protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "rsmsimd-test-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        world_ = (dir_ / "world.db").string();
    }
    void TearDown() override
    {
        std::string error;
        rsmsim::useLocalWorld();
        rsmsim::stopWorldService(world_, error); // returns once no service touches the files
        fs::remove_all(dir_);
    }

    // Runs rsmhost on the case's world; its standard output when out is given.
    int rsmhost(const std::vector<std::string>& args, std::string* out = nullptr)
    {
        fs::path file = dir_ / ("out-" + std::to_string(::getpid()) + "-" + std::to_string(++runs_));
        pid_t child = ::fork();
        if (child == 0) {
            if (!std::freopen(file.c_str(), "w", stdout) || !std::freopen("/dev/null", "w", stderr)) std::_Exit(125);
            std::vector<std::string> all{RSMHOST_BINARY, "--world", world_};
            all.insert(all.end(), args.begin(), args.end());
            std::vector<char*> argv;
            for (auto& arg : all)
                argv.push_back(arg.data());
            argv.push_back(nullptr);
            ::execv(RSMHOST_BINARY, argv.data());
            std::_Exit(126);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        if (out) *out = readFile(file);
        fs::remove(file);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    Json exported()
    {
        std::string out;
        EXPECT_EQ(rsmhost({"export"}, &out), 0);
        return Json::parse(out, nullptr, false)["world"];
    }

    pid_t servicePid() { return static_cast<pid_t>(std::atol(readFile(world_ + ".lock").c_str())); }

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

    fs::path dir_;
    std::string world_;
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
