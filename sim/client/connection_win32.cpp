// The Windows transport (under Wine) to the service of a world.  The
// service is a native process and cannot be started from here: it must run
// with its TCP port open (rsmsimd --tcp, or a native client with
// RSMSIM_TCP=1 starts it so).  Its TCP file beside the world names the port
// on 127.0.0.1 and the token that the connection presents first.
#ifdef _WIN32

#include <winsock2.h> // before windows.h, which client.h brings

#include "client/link.h"

#include "client/client.h"

#include "wire/procedures.h"

#include <cstdlib>
#include <mutex>
#include <stdexcept>

namespace rsmsim::client {

namespace {

// The world as Windows names it: a Unix path ("/tmp/w/world.db") is the
// same file on drive Z:, where Wine shows the Unix file system; any other
// name is a Windows path already.
std::string windowsPath(const std::string& world)
{
    if (world.empty() || world[0] != '/') return world;
    std::string path = "Z:" + world;
    for (char& c : path)
        if (c == '/') c = '\\';
    return path;
}

bool readSmallFile(const std::string& path, std::string& text)
{
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    char buffer[512];
    DWORD read = 0;
    bool ok = ReadFile(file, buffer, sizeof buffer, &read, nullptr) != 0;
    CloseHandle(file);
    if (ok) text.assign(buffer, read);
    return ok;
}

bool exchangeOn(SOCKET fd, const wire::Writer& request, std::string& answer)
{
    return wire::sendMessage(fd, request.bytes()) && wire::waitReadable(fd, silenceLimitMs()) &&
           wire::receiveMessage(fd, answer) == wire::Received::Message;
}

bool answeredOk(const std::string& answer)
{
    return !answer.empty() && static_cast<wire::Status>(answer[0]) == wire::Status::Ok;
}

bool winsockStarted = false; // WSAStartup was called (under the link's lock)

SOCKET connectTcp(const std::string& world, std::string& error)
{
    if (!winsockStarted) {
        WSADATA data;
        if (WSAStartup(MAKEWORD(2, 2), &data) != 0) {
            error = "Winsock does not start";
            return INVALID_SOCKET;
        }
        winsockStarted = true;
    }
    std::string tcpFile = windowsPath(wire::tcpFilePath(world));
    std::string text;
    std::uint16_t port = 0;
    std::string token;
    if (!readSmallFile(tcpFile, text)) {
        error = "no service serves " + world + " over TCP (no " + tcpFile +
                "): start it natively with RSMSIM_TCP=1, as in RSMSIM_TCP=1 rsmhost --world " + world + " show";
        return INVALID_SOCKET;
    }
    if (!wire::parseTcpFile(text, port, token)) {
        error = tcpFile + " is not a TCP file of the world's service";
        return INVALID_SOCKET;
    }
    SOCKET fd = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (fd == INVALID_SOCKET || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        error = "cannot connect to the service of " + world + " on 127.0.0.1:" + std::to_string(port);
        if (fd != INVALID_SOCKET) closesocket(fd);
        return INVALID_SOCKET;
    }
    wire::Writer presented;
    presented(wire::Proc::Token, token);
    wire::Writer hello;
    hello(wire::Proc::Hello, std::string(wire::kMagic, sizeof wire::kMagic), wire::kVersion);
    std::string answer;
    if (!exchangeOn(fd, presented, answer) || !answeredOk(answer)) {
        error = "the service of " + world + " refused the token of " + tcpFile;
    } else if (!exchangeOn(fd, hello, answer) || !answeredOk(answer)) {
        error = "the service of " + world + " does not answer the handshake of this version of the protocol";
    } else {
        return fd;
    }
    closesocket(fd);
    return INVALID_SOCKET;
}

} // namespace

void watchLink(Link&) {}

wire::Socket connectService(const std::string& world, std::string& error) { return connectTcp(world, error); }

void closeSocket(wire::Socket fd) { closesocket(static_cast<SOCKET>(fd)); }

} // namespace rsmsim::client

#endif // _WIN32
