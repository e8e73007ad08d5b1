// Waiting for the next message on a socket.  A thread that sleeps in poll()
// until its peer writes pays for its wake-up, and on a machine whose idle
// processors halt (a virtual machine's above all) that costs more than the
// peer's whole answer: at one client, the round trips' wake-ups took more
// of a request's time than its commit.  So the wait first looks at the
// socket without sleeping, for about twice as long as the waits have
// lately taken, and sleeps only after that, or at once when the waits are
// long (many clients, a mount): the spin costs a little processor time
// only where it saves a wake-up.
#pragma once

#include "wire/protocol.h"

#include <cstdint>

namespace rsmsim::wire {

// Whether something arrives to read on fd within milliseconds (0: at
// once), or its peer is gone; one look, no spinning.
bool waitReadable(Socket fd, unsigned milliseconds);

class ReadyWait {
  public:
    // The longest look without sleeping: about a commit and its round
    // trip, far below what a wait of many clients takes.
    static constexpr std::int64_t kMostSpinNs = 400'000;

    static constexpr unsigned kNoLimit = ~0u;

    // True once fd is readable (or its peer gone); false after milliseconds
    // (never with kNoLimit).
    bool wait(Socket fd, unsigned milliseconds);

    // How long the next wait looks before it sleeps, from the waits seen.
    std::int64_t spinNs() const;
    // A wait of this length has ended: it joins the average.
    void observed(std::int64_t waitedNs);

  private:
    std::int64_t typicalNs_ = kMostSpinNs; // a moving average of the waits
};

} // namespace rsmsim::wire
