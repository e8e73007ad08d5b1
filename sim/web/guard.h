// Who may use the console: the checks every request passes before it is
// served.  The console listens on 127.0.0.1 only; its address carries a
// random token, which the page exchanges for a cookie that the browser
// keeps from scripts (HttpOnly) and sends only with requests of the
// console's own pages (SameSite=Strict).
//
//   no cookie and no token             401
//   a Host that is not 127.0.0.1 or localhost with the console's port
//                                      403 (a name that was rebound to the
//                                      loopback address reaches the port
//                                      with its own name as Host)
//   a request that changes something from another Origin, or with none
//                                      403
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace rsmsim::web {

inline constexpr std::string_view kCookieName = "rsmsim_console";

struct Verdict {
    int status = 0; // 0: let it through; else the HTTP status to answer
    std::string why;
};

struct Presented {
    std::string_view method;
    std::string_view host;   // the Host header
    std::string_view origin; // the Origin header; empty when absent
    std::string_view cookie; // the Cookie header
    std::string_view token;  // the token query parameter; empty when absent
};

class Guard {
  public:
    Guard(std::string token, std::uint16_t port);

    Verdict check(const Presented& request) const;
    // The token in the address is the one handed out.
    bool tokenMatches(std::string_view token) const;
    // The Set-Cookie value that admits the browser from now on.
    std::string admissionCookie() const;
    const std::string& token() const { return token_; }

  private:
    bool hostAllowed(std::string_view host) const;
    bool originAllowed(std::string_view origin) const;
    bool cookieMatches(std::string_view header) const;

    std::string token_;
    std::uint16_t port_;
};

// Compares in time that depends only on the lengths.
bool sameSecret(std::string_view a, std::string_view b);

// A random token of 32 hexadecimal digits from the kernel's generator.
std::optional<std::string> newToken();

} // namespace rsmsim::web
