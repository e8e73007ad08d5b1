// The process's connection to the service of its world, apart from how it
// is made: where the world lives, one request and its answer at a time,
// and the connection dropped when the service goes away, to be made anew
// by the next request.  The transports are beside it (link.h).
#include "client/link.h"

#include "client/client.h"
#include "form/named_world.h"

#include <stdexcept>

namespace rsmsim::client {

Link& link()
{
    static Link* l = [] {
        static Link made;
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
}

bool remote()
{
    Link& l = link();
    std::lock_guard<std::mutex> hold(l.lock);
    decide(l);
    return l.where == Where::Remote;
}

std::optional<std::string> exchange(const std::string& request, std::string& error)
{
    Link& l = link();
    std::lock_guard<std::mutex> hold(l.lock);
    if (l.fd == kNoSocket) l.fd = connectService(l.world, error);
    if (l.fd == kNoSocket) return std::nullopt;
    std::string answer;
    if (wire::sendMessage(l.fd, request) && wire::receiveMessage(l.fd, answer) == wire::Received::Message)
        return answer;
    error = "the service of " + l.world + " went away";
    disconnect(l);
    return std::nullopt;
}

std::string& lastError()
{
    thread_local std::string error;
    return error;
}

void controlFailed(const std::string& what) { throw std::runtime_error("rsmsim: " + what); }

} // namespace rsmsim::client
