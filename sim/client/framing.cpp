// Framing of the messages on a stream socket.
#include "protocol.h"

#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

namespace rsmsim::wire {

namespace {

// send may take only part of the data, so the loop goes on from where it stopped. MSG_NOSIGNAL
// makes a peer that hung up an error here instead of a SIGPIPE that could end the process.
bool writeAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// 1: all read; 0: the peer hung up before the first byte; -1: failed or cut short.
int readAll(int fd, char* data, size_t size)
{
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::recv(fd, data + done, size - done, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) return done == 0 ? 0 : -1;
        if (n < 0) return -1;
        done += static_cast<size_t>(n);
    }
    return 1;
}

} // namespace

// The length goes first, lowest byte first, whatever the byte order of the machine: 300 bytes give
// 2C 01 00 00. Length and payload share one buffer and so one writeAll.
bool sendMessage(int fd, const std::string& payload)
{
    if (payload.size() > kMaxMessage) return false;
    unsigned char length[4];
    for (int i = 0; i < 4; ++i)
        length[i] = static_cast<unsigned char>((payload.size() >> (8 * i)) & 0xFF);
    std::string frame(reinterpret_cast<const char*>(length), 4);
    frame += payload;
    return writeAll(fd, frame.data(), frame.size());
}

Received receiveMessage(int fd, std::string& payload)
{
    unsigned char length[4];
    int got = readAll(fd, reinterpret_cast<char*>(length), 4);
    if (got == 0) return Received::Closed;
    if (got < 0) return Received::Failed;
    std::uint32_t size = 0;
    for (int i = 0; i < 4; ++i)
        size |= static_cast<std::uint32_t>(length[i]) << (8 * i);
    // Checked before the resize, so that a wrong length cannot demand up to 4 GB. The payload
    // stays unread, so the next read would not start at a length.
    if (size > kMaxMessage) return Received::Oversized;
    payload.resize(size);
    // A peer that hangs up right after the length is Failed, not Closed.
    return readAll(fd, payload.data(), size) == 1 || size == 0 ? Received::Message : Received::Failed;
}

std::string socketPath(const std::string& world) { return world + ".sock"; }

} // namespace rsmsim::wire
