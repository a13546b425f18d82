#include "icons/LockWaiter.h"

#include "base/Interrupts.h"

#include <cerrno>
#include <sys/file.h>
#include <thread>

namespace bqw {
namespace {

// How often a save that waits for another one looks at the lock again.
constexpr auto kLockPoll = std::chrono::milliseconds(20);

using Clock = std::chrono::steady_clock;

} // namespace

LockWaiter::LockWaiter(const LockWait& wait) : wait_(wait), start_(Clock::now()) {}

std::optional<WriteReport> LockWaiter::lock(int fd)
{
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return std::nullopt;
        // Where the file system has no locks, saves go on without.
        if (errno != EWOULDBLOCK && errno != EINTR)
            return std::nullopt;
        if (CaughtInterrupt())
            return WriteReport{kWriteFailed, EINTR};
        const Clock::duration waited = Clock::now() - start_;
        if (waited >= wait_.limit)
            return WriteReport{kLockTimedOut, 0};
        if (!told_ && waited >= kLockNotice) {
            told_ = true;
            if (wait_.waiting)
                wait_.waiting();
        }
        // Short, so that a caught signal ends the wait at once.
        std::this_thread::sleep_for(kLockPoll);
    }
}

} // namespace bqw
