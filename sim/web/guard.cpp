/*
 * Decides whether a request may reach the console, and makes and compares the token that decision
 * rests on. check runs three tests in order, Host, then Origin for requests that are not reads,
 * then cookie or token, and the first that fails gives the status and the reason. newToken draws
 * the secret a Guard is built with, and admissionCookie hands that same secret back under the name
 * cookieMatches looks for.
 */
#include "web/guard.h"

#include <cerrno>
#include <sys/random.h>

namespace rsmsim::web {

bool sameSecret(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    unsigned char differ = 0;
    // Differences are gathered with OR and not returned early, so the time does not tell where the
    // first wrong character stands.
    for (size_t i = 0; i < a.size(); ++i)
        differ |= static_cast<unsigned char>(a[i] ^ b[i]);
    return differ == 0;
}

std::optional<std::string> newToken()
{
    unsigned char bytes[16];
    size_t got = 0;
    // getrandom may give fewer bytes than asked or be interrupted by a signal, so the loop resumes
    // at got until all 16 are there.
    while (got < sizeof bytes) {
        ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        got += static_cast<size_t>(n);
    }
    static const char digits[] = "0123456789abcdef";
    std::string token;
    for (unsigned char byte : bytes) {
        token.push_back(digits[byte >> 4]);
        token.push_back(digits[byte & 0xF]);
    }
    return token;
}

Guard::Guard(std::string token, std::uint16_t port) : token_(std::move(token)), port_(port) {}

bool Guard::hostAllowed(std::string_view host) const
{
    const std::string port = ":" + std::to_string(port_);
    return host == "127.0.0.1" + port || host == "localhost" + port;
}

bool Guard::originAllowed(std::string_view origin) const
{
    const std::string port = ":" + std::to_string(port_);
    return origin == "http://127.0.0.1" + port || origin == "http://localhost" + port;
}

bool Guard::cookieMatches(std::string_view header) const
{
    // "a=1; rsmsim_console=TOKEN; b=2"
    while (!header.empty()) {
        size_t end = header.find(';');
        std::string_view pair = header.substr(0, end);
        while (!pair.empty() && pair.front() == ' ')
            pair.remove_prefix(1);
        size_t equals = pair.find('=');
        // A pair of the right name with a wrong value does not end the search: a later cookie of
        // the same name may still match.
        if (equals != std::string_view::npos && pair.substr(0, equals) == kCookieName &&
            sameSecret(pair.substr(equals + 1), token_))
            return true;
        if (end == std::string_view::npos) break;
        header.remove_prefix(end + 1);
    }
    return false;
}

bool Guard::tokenMatches(std::string_view token) const { return sameSecret(token, token_); }

std::string Guard::admissionCookie() const
{
    return std::string(kCookieName) + "=" + token_ + "; HttpOnly; SameSite=Strict; Path=/";
}

Verdict Guard::check(const Presented& request) const
{
    if (!hostAllowed(request.host))
        return {403, "this console answers only at 127.0.0.1:" + std::to_string(port_) + ", not at the host named " +
                         std::string(request.host)};
    bool reads = request.method == "GET" || request.method == "HEAD";
    // An absent Origin is an empty string, which equals neither allowed form, so it is refused
    // too.
    if (!reads && !originAllowed(request.origin))
        return {403, "a request that changes the world comes from the console's own page"};
    if (!cookieMatches(request.cookie) && !tokenMatches(request.token))
        return {401, "open the console at the address with its token that `rsmhost web` prints"};
    return {};
}

} // namespace rsmsim::web
