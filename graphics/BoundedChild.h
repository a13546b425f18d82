// A job run in a child process of its own, which the parent talks to over a
// socket and bounds: a budget of processor time (the child's, all its
// threads; and ten times as much wall-clock time over all the parent's waits),
// a bound on the memory the child adds, and the caught interrupts
// (base/Interrupts.h).
// Whatever the job does (never returns, crashes, allocates without end) the
// parent goes on with one of the ends below, and a signal caught ends the wait
// within some milliseconds: the child is killed and EInterrupted thrown.
//
// The child is a fork, whose job runs in a copy of the parent. That is safe
// when the parent has one thread: the command draws on its only thread. In a
// process of several threads (a window, or a test, that draws beside other threads) the child has
// only the forking one, and a lock another thread held at the fork stays held
// there: glibc resets its own (malloc, the dynamic loader, stdio), and the
// job loads its libraries itself, after the fork, so that none of their locks
// exist before it. The budget bounds whatever else may be left.
//
// In the child: the caught and the deadly signals are back to their defaults, it dies with
// the parent (PR_SET_PDEATHSIG), its standard error goes to a file that the
// parent reads when it crashes (so that a library's panic is no output of
// the program), it has no descriptor but 0, 1, 2 and the socket, and its CPU
// time and address space are limited (the latter not under the sanitizers,
// which reserve terabytes of address space; there the parent's watch on its
// resident memory is the bound).
#pragma once

#include "base/UniqueFd.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <sys/types.h>

namespace bqw {

// How a wait for the child ended without what it waited for.
enum class ChildEnd {
    TimedOut,    // the budget is spent
    OutOfMemory, // the memory bound, or an allocation that failed against it
    Crashed,     // the child died otherwise (signal() says how, when it did)
};

class BoundedChild {
public:
    // Forks a child that runs job(socket) and ends with its result (_exit,
    // so that nothing of the parent's runs again at its end). job gets the
    // socket's end as descriptor 3.
    BoundedChild(const std::function<int(int)>& job, std::chrono::milliseconds cpu, std::size_t memory);
    // Kills and reaps the child.
    ~BoundedChild();
    BoundedChild(const BoundedChild&) = delete;
    BoundedChild& operator=(const BoundedChild&) = delete;

    // The bound on the memory the child adds to what it had at the fork.
    void setMemory(std::size_t bytes) { memory_ = bytes; }

    // Sends bytes, or reads exactly out.size() bytes, within what is left of
    // the budget. nullopt when done; else the child is gone and how it ended.
    std::optional<ChildEnd> send(std::span<const std::byte> bytes);
    std::optional<ChildEnd> receive(std::span<std::byte> out);

    // The signal that ended a crashed child, or 0 (it exited, with status()).
    int signal() const { return signal_; }
    int status() const { return status_; }

    // In the child: its address space now, and a limit on it (none under
    // the sanitizers).
    static std::size_t AddressSpace();
    static void LimitAddressSpace(std::size_t bytes);
    // In the child: the exit status for an allocation that failed.
    static constexpr int kOutOfMemoryStatus = 3;

private:
    std::optional<ChildEnd> transfer(std::span<std::byte> buffer, bool sending);
    std::optional<ChildEnd> stop(ChildEnd end);
    std::optional<ChildEnd> reap();
    std::size_t residentGrowth() const;

    pid_t pid_ = -1;
    UniqueFd socket_;
    UniqueFd errors_; // the child's standard error
    std::chrono::nanoseconds cpu_;
    std::chrono::steady_clock::duration left_; // of the wall-clock time
    std::size_t memory_;
    std::size_t residentAtFork_ = 0;
    std::optional<ChildEnd> end_; // once the child is gone
    int signal_ = 0;
    int status_ = 0;
};

} // namespace bqw
