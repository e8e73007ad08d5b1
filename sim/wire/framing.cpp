// Framing of the messages on a stream socket.
#ifdef _WIN32
#include <winsock2.h> // before windows.h, which protocol.h brings
#else
#include <sys/socket.h>
#include <unistd.h>
#endif

#include "wire/protocol.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace rsmsim::wire {

namespace {

#ifdef _WIN32
// Winsock takes the length as an int, so one call is capped at 1 MiB; writeAll and readAll loop
// for the rest.
long sendSome(Socket fd, const char* data, size_t size)
{
    return ::send(static_cast<SOCKET>(fd), data, static_cast<int>(std::min<size_t>(size, 1u << 20)), 0);
}
long receiveSome(Socket fd, char* data, size_t size)
{
    return ::recv(static_cast<SOCKET>(fd), data, static_cast<int>(std::min<size_t>(size, 1u << 20)), 0);
}
// Winsock does not report its errors through errno, so a failed call is not retried here.
bool interrupted() { return false; }
#else
// Without MSG_NOSIGNAL, writing to a peer that has gone would raise SIGPIPE, which by default ends
// the process; with it the send just fails.
long sendSome(Socket fd, const char* data, size_t size) { return ::send(fd, data, size, MSG_NOSIGNAL); }
long receiveSome(Socket fd, char* data, size_t size) { return ::recv(fd, data, size, 0); }
bool interrupted() { return errno == EINTR; }
#endif

bool writeAll(Socket fd, const char* data, size_t size)
{
    while (size > 0) {
        long n = sendSome(fd, data, size);
        if (n < 0 && interrupted()) continue;
        // Zero counts as failure too, since retrying without progress could loop forever.
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// 1: all read; 0: the peer hung up before the first byte; -1: failed or cut short.
int readAll(Socket fd, char* data, size_t size)
{
    size_t done = 0;
    while (done < size) {
        long n = receiveSome(fd, data + done, size - done);
        if (n < 0 && interrupted()) continue;
        if (n == 0) return done == 0 ? 0 : -1;
        if (n < 0) return -1;
        done += static_cast<size_t>(n);
    }
    return 1;
}

} // namespace

bool sendMessage(Socket fd, const std::string& payload)
{
    if (payload.size() > kMaxMessage) return false;
    unsigned char length[4];
    // Lowest byte first on any host: 300 bytes (0x12C) go out as 2C 01 00 00.
    for (int i = 0; i < 4; ++i)
        length[i] = static_cast<unsigned char>((payload.size() >> (8 * i)) & 0xFF);
    std::string frame(reinterpret_cast<const char*>(length), 4);
    frame += payload;
    return writeAll(fd, frame.data(), frame.size());
}

Received receiveMessage(Socket fd, std::string& payload)
{
    unsigned char length[4];
    int got = readAll(fd, reinterpret_cast<char*>(length), 4);
    if (got == 0) return Received::Closed;
    if (got < 0) return Received::Failed;
    std::uint32_t size = 0;
    for (int i = 0; i < 4; ++i)
        size |= static_cast<std::uint32_t>(length[i]) << (8 * i);
    // Checked before the resize, so a huge length costs no memory. The body stays unread, so the
    // next read would not start at a message boundary.
    if (size > kMaxMessage) return Received::Oversized;
    payload.resize(size);
    // A hang-up right after the length makes readAll return 0, which is Failed here: Closed is
    // only for an end between messages.
    return readAll(fd, payload.data(), size) == 1 || size == 0 ? Received::Message : Received::Failed;
}

std::string socketPath(const std::string& world) { return world + ".sock"; }

std::string tcpFilePath(const std::string& world) { return world + ".tcp"; }

bool parseTcpFile(const std::string& text, std::uint16_t& port, std::string& token)
{
    char address[16] = {};
    char hex[2 * kTokenBytes + 2] = {};
    unsigned number = 0;
    int consumed = 0;
    // The width of 65 is one more than a token's 64 digits, so an overlong token fails the size
    // check below instead of being cut to a valid length.
    if (std::sscanf(text.c_str(), "rsmsimd tcp %15s %u %65s%n", address, &number, hex, &consumed) != 3) return false;
    if (std::string(address) != "127.0.0.1" || number == 0 || number > 65535) return false;
    token = hex;
    if (token.size() != 2 * kTokenBytes || token.find_first_not_of("0123456789abcdef") != std::string::npos)
        return false;
    // The range check above makes this narrowing lossless. On failure port is untouched, though
    // token may already hold the rejected text.
    port = static_cast<std::uint16_t>(number);
    return true;
}

bool sameToken(const std::string& presented, const std::string& expected)
{
    // Every byte of the expected token is compared, whatever the presented
    // one holds; only its length shows early, and that is public.
    unsigned char differ = presented.size() == expected.size() ? 0 : 1;
    // A missing byte is compared as 0. Extra presented bytes are not looked at; the length
    // difference has already set differ, so a longer text that begins with the token still fails.
    for (size_t i = 0; i < expected.size(); ++i)
        differ |= static_cast<unsigned char>(expected[i] ^ (i < presented.size() ? presented[i] : 0));
    return differ == 0;
}

} // namespace rsmsim::wire
