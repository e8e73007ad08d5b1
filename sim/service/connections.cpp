/*
 * Takes connections from the Unix or TCP listener, holds them to the limits and serves each on a
 * thread of its own. accept settles who the peer is, admit counts it in and starts the thread, and
 * serve runs the handshake, then the loop of requests and answers, then the clean-up. The counts
 * and the table of pending handshakes are shared between those threads and stay under lock_. A
 * descriptor leaves these tables before it is closed, because the system may give its number to
 * the next connection at once. keepConnectionsAlive runs beside all this and writes Working frames
 * while a request takes long.
 */
#include "service/connections.h"

#include "wire/ready_wait.h"

#include <cerrno>
#include <chrono>
#include <mutex>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/socket.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace rsmsim::service {

namespace {

// Tells a connection that is not served why, without waiting on it.
void refuse(int fd, const std::string& why)
{
    wire::Writer answer;
    answer(wire::Status::Error, why);
    std::string frame(4, '\0');
    std::uint32_t size = static_cast<std::uint32_t>(answer.bytes().size());
    // The length goes in front, low byte first: an answer of 300 bytes begins with 44, 1, 0, 0.
    for (int i = 0; i < 4; ++i)
        frame[i] = static_cast<char>((size >> (8 * i)) & 0xFF);
    frame += answer.bytes();
    (void)!::send(fd, frame.data(), frame.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
}

// Gives the text of an error answer for the log. An empty result means that there is nothing to
// log: another status, an answer that does not read as a status and a text, or an error without
// text.
std::string errorText(const std::string& answer)
{
    wire::Reader reader(answer);
    wire::Status status{};
    std::string text;
    return reader(status, text) && status == wire::Status::Error ? text : std::string();
}

int spareDescriptor() { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }

} // namespace

Connections::Connections(Shared& shared, Limits limits) : shared_(shared), limits_(limits), spare_(spareDescriptor()) {}

// A null token means the Unix socket, where the peer's credentials decide; otherwise the peer is
// on TCP and greet asks for the token. The pointer is handed on to the connection's thread, so the
// string must outlive the call. A peer turned away or a limit reached still returns true, since
// the next connection in the queue may well be served.
bool Connections::accept(int listener, const std::string* token)
{
    int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
        // Kept now, because the calls below may overwrite errno before the log line names the
        // reason.
        int why = errno;
        if (why == EMFILE || why == ENFILE) {
            // No descriptor for it: the spare one makes room to take the
            // waiting connection and close it, so that its client hears at
            // once instead of waiting in the queue.
            if (spare_ >= 0) ::close(spare_);
            int taken = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (taken >= 0) {
                refuse(taken, "the service has no descriptor left for another connection");
                ::close(taken);
            }
            // Opened again only after the refused connection is closed, which gives its descriptor
            // back. If this fails, spare_ is -1 and the next shortage goes without a spare.
            spare_ = spareDescriptor();
            shared_.log.line(std::string("refused a connection: ") + std::strerror(why));
            return false;
        }
        if (why == ENOMEM || why == ENOBUFS) {
            shared_.log.line(std::string("cannot accept a connection: ") + std::strerror(why));
            return false;
        }
        return true; // interrupted, or the client gave up meanwhile
    }
    long user = -1; // every TCP peer is one user to the limits
    if (!token) {
        ucred peer{};
        socklen_t length = sizeof peer;
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) {
            shared_.log.line(std::string("refused a connection whose peer is unknown: ") + std::strerror(errno));
            ::close(fd);
            return true;
        }
        // Past this check the uid is the service's own or 0, so perUser_ has no keys but these two
        // and -1.
        if (peer.uid != ::geteuid() && peer.uid != 0) {
            shared_.log.line("refused a connection of user " + std::to_string(peer.uid) + " (process " +
                             std::to_string(peer.pid) + "): the world is its owner's alone");
            refuse(fd, "this world's service serves its owner alone");
            ::close(fd);
            return true;
        }
        user = static_cast<long>(peer.uid);
    }
    try {
        return admit(fd, user, token);
    } catch (const std::bad_alloc&) {
        shared_.log.line("refused a connection: out of memory");
        refuse(fd, "the service is out of memory");
        ::close(fd);
        return false;
    }
}

// Checks the limits and takes the place under one hold of lock_, so that two callers cannot both
// get the last one. Logging and refusing wait until the lock is released.
bool Connections::admit(int fd, long user, const std::string* token)
{
    std::string full;
    {
        std::lock_guard<std::mutex> hold(lock_);
        // With the default limits, a user who holds 384 connections is refused the next one, while
        // 128 of the 512 places remain for others.
        if (count_ >= limits_.connections)
            full = "the service holds " + std::to_string(count_) + " connections, its most";
        else if (perUser_[user] >= limits_.perUser)
            full = "this user holds " + std::to_string(perUser_[user]) + " connections, the most one user may";
        else if (static_cast<int>(pending_.size()) >= limits_.unauthenticated)
            full = std::to_string(pending_.size()) + " connections are in their handshake, the most at once";
        if (full.empty()) {
            ++count_;
            ++perUser_[user];
            // Entered before the thread starts, so the time allowed for the handshake includes the
            // wait for the thread to run.
            pending_[fd] = Pending{fd, std::chrono::steady_clock::now()};
        }
    }
    if (!full.empty()) {
        shared_.log.line("refused a connection: " + full);
        refuse(fd, full);
        ::close(fd);
        return true;
    }
    try {
        // From here the thread owns fd and closes it. It is detached and uses this object and
        // shared_ until it ends, so both must outlive it.
        std::thread(&Connections::serve, this, fd, user, token).detach();
    } catch (const std::system_error& failed) {
        leave(fd, user, false);
        shared_.log.line(std::string("refused a connection: no thread to serve it (") + failed.what() + ")");
        refuse(fd, "the service cannot serve another connection now");
        ::close(fd);
        return false;
    }
    return true;
}

// Takes back what admit counted. A greeted connection has already left pending_, so only the
// others are erased here. Call it before closing fd, or it could erase the entry of a new
// connection that got the same number.
void Connections::leave(int fd, long user, bool greeted)
{
    std::lock_guard<std::mutex> hold(lock_);
    if (!greeted) pending_.erase(fd);
    --count_;
    if (--perUser_[user] <= 0) perUser_.erase(user);
}

void Connections::endOverdueHandshakes()
{
    auto now = std::chrono::steady_clock::now();
    std::lock_guard<std::mutex> hold(lock_);
    for (auto& [fd, pending] : pending_) {
        // With 5000 ms allowed, a connection is passed over at 4999 and ended at 5000. Its entry
        // stays, and counts as unauthenticated, until its thread leaves; ended keeps later calls
        // from shutting it down and logging it again.
        if (pending.ended || now - pending.since < limits_.handshakeTime) continue;
        // The connection's thread meets the end of the stream, and leaves.
        ::shutdown(fd, SHUT_RDWR);
        pending.ended = true;
        shared_.log.line("ended a connection that did not finish its handshake in " +
                         std::to_string(limits_.handshakeTime.count()) + " ms");
    }
}

// True only when each message was accepted and the last answer was sent. A refused client is still
// sent the reason before serve closes the connection.
bool Connections::greet(int fd, const std::string* token)
{
    std::string request;
    auto receive = [&]() {
        wire::Received got = wire::receiveMessage(fd, request, limits_.handshakeBytes);
        if (got == wire::Received::Oversized) {
            shared_.log.line("refused a connection whose first message is too long for a handshake");
            refuse(fd,
                   "before its handshake a message holds at most " + std::to_string(limits_.handshakeBytes) + " bytes");
        }
        return got == wire::Received::Message;
    };
    if (token) {
        // Over TCP the token first.
        if (!receive()) return false;
        wire::Reader reader(request);
        wire::Proc proc{};
        std::string presented;
        // finished() makes bytes left over after the token a refusal too.
        bool known = reader(proc, presented) && reader.finished() && proc == wire::Proc::Token &&
                     wire::sameToken(presented, *token);
        wire::Writer answer;
        if (known) {
            answer(wire::Status::Ok);
        } else {
            answer(wire::Status::Error,
                   std::string("a connection over TCP presents the token of the world's TCP file first"));
            shared_.log.line("refused a TCP connection: it did not present the token");
        }
        if (!wire::sendMessage(fd, answer.bytes()) || !known) return false;
    }
    // The handshake: the magic and the version this service speaks.
    if (!receive()) return false;
    wire::Reader reader(request);
    wire::Proc proc{};
    std::string magic;
    std::uint32_t version = 0;
    bool greeted = reader(proc, magic, version) && reader.finished() && proc == wire::Proc::Hello &&
                   magic == std::string(wire::kMagic, sizeof wire::kMagic) && version == wire::kVersion;
    wire::Writer answer;
    if (greeted) {
        answer(wire::Status::Ok, wire::kVersion);
    } else {
        answer(wire::Status::Error,
               std::string("the handshake names this protocol and version ") + std::to_string(wire::kVersion));
        shared_.log.line("refused a connection: its handshake names another protocol or version");
    }
    return wire::sendMessage(fd, answer.bytes()) && greeted;
}

namespace {

// Sends one message of the connection's, with the Working frames kept apart.
bool sendOnConnection(Connection& connection, const std::string& message)
{
    std::lock_guard<std::mutex> hold(connection.writing);
    // Cleared under the same lock as the send: keepConnectionsAlive checks busy under it, so no
    // Working frame can fall inside the answer or follow it.
    connection.busy = false;
    connection.lastWritten = std::chrono::steady_clock::now();
    return wire::sendMessage(connection.fd, message);
}

} // namespace

void Connections::serve(int fd, long user, const std::string* token)
{
    // Lives on this thread's stack while shared_.connections and shared_.live point to it, so both
    // must let go of it before this function returns.
    Connection connection;
    connection.fd = fd;
    bool greeted = false;
    try {
        {
            std::lock_guard<std::mutex> hold(shared_.serve);
            shared_.connections.insert(&connection);
        }
        greeted = greet(fd, token);
        if (greeted) {
            std::lock_guard<std::mutex> hold(lock_);
            pending_.erase(fd);
            ++shared_.greeted;
        }
        if (greeted) {
            std::lock_guard<std::mutex> hold(shared_.liveLock);
            shared_.live.insert(&connection);
        }
        std::string request;
        // A client that sends its requests one after the other sends the
        // next soon after its answer: looked for before this thread sleeps.
        wire::ReadyWait requests;
        while (greeted) {
            requests.wait(fd, wire::ReadyWait::kNoLimit);
            wire::Received received = wire::receiveMessage(fd, request);
            if (received == wire::Received::Oversized) {
                Answer refused = errorAnswer("a message holds at most " + std::to_string(wire::kMaxMessage) + " bytes");
                shared_.log.line("answered an error: a message longer than the most");
                // Sent without the writing lock: busy is false between requests, so no Working
                // frame is written here.
                wire::sendMessage(fd, refused.bytes);
                break;
            }
            if (received != wire::Received::Message) break;
            {
                std::lock_guard<std::mutex> hold(connection.writing);
                connection.busy = true;
                // Starts the interval at this request; otherwise a client that had been quiet for
                // long could get a Working frame at once.
                connection.lastWritten = std::chrono::steady_clock::now();
            }
            Answer answer = handleRequest(shared_, connection, request);
            if (std::string failed = errorText(answer.bytes); !failed.empty())
                shared_.log.line("answered an error: " + failed);
            if (!sendOnConnection(connection, answer.bytes) || answer.hangUp) break;
        }
    } catch (const std::bad_alloc&) {
        shared_.log.line("ended a connection: out of memory");
        refuse(fd, "the service is out of memory");
    }
    {
        // Waits for a pass of keepConnectionsAlive to end; after this, that thread no longer
        // reaches the connection or its socket. Erasing does nothing if the handshake failed.
        std::lock_guard<std::mutex> hold(shared_.liveLock);
        shared_.live.erase(&connection);
    }
    // Takes shared_.serve itself, so that lock must not be held here.
    dropConnection(shared_, connection);
    if (greeted) --shared_.greeted;
    leave(fd, user, greeted);
    ::close(fd);
}

} // namespace rsmsim::service

// Never returns, so it needs a thread of its own. It looks four times per interval: if that were
// 1000 ms, an answer written at 100 would be passed over at 1000, after 900 ms, and a Working
// frame would go out at 1250.
void rsmsim::service::keepConnectionsAlive(Shared& shared)
{
    wire::Writer working;
    working(wire::Status::Working);
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(wire::kWorkingEveryMs / 4));
        auto now = std::chrono::steady_clock::now();
        // Held for the whole pass, so that no connection in the set can be removed and destroyed
        // meanwhile. The order is liveLock, then writing.
        std::lock_guard<std::mutex> hold(shared.liveLock);
        for (Connection* connection : shared.live) {
            std::lock_guard<std::mutex> writing(connection->writing);
            // A write made after now was read gives a negative difference, which also counts as
            // too soon.
            if (!connection->busy || now - connection->lastWritten < std::chrono::milliseconds(wire::kWorkingEveryMs))
                continue;
            connection->lastWritten = now;
            // Five bytes a second: a client that does not read them fills its
            // socket's buffer only after days.
            wire::sendMessage(connection->fd, working.bytes());
        }
    }
}
