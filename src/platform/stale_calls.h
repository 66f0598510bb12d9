#pragma once
// Calls queued for later (through the event loop, a timer, another thread's
// answer) that a newer change makes stale: each one takes a ticket as it is
// queued and runs only while its ticket is still current. A change that
// stales every call queued before it moves the count on.
//
//   const StaleCalls::Ticket ticket = ends_.Take();
//   Later([this, ticket] { if (ends_.Stale(ticket)) return; ... });
//   ...
//   ends_.Renew();  // whatever was queued so far no longer runs

#include <cstdint>

namespace kestrovane {

class StaleCalls {
public:
    using Ticket = std::uint64_t;

    // Every ticket taken so far goes stale.
    void Renew() { ++count_; }
    // A ticket for a call queued now, current until the next Renew.
    Ticket Take() const { return count_; }
    // Renew, then the one ticket current afterwards: for a queued call that
    // replaces every one before it.
    Ticket RenewAndTake() { return ++count_; }
    bool Stale(Ticket ticket) const { return ticket != count_; }

private:
    Ticket count_ = 0;
};

}  // namespace kestrovane
