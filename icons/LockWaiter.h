// The locks of one save (one file, or a set's folder and files): flock, each
// waited for while another save holds it.
#pragma once

#include "icons/ReplaceFile.h"

#include <chrono>
#include <optional>

namespace bqw {

// Takes the locks of one save, each waiting while another holds it: at most
// the wait's limit in all, however many locks and however often the save
// starts over; the notice comes once.
class LockWaiter {
public:
    explicit LockWaiter(const LockWait& wait);

    // Nothing once the lock is held (or the file system has none), else the
    // failure: kLockTimedOut, or kWriteFailed with EINTR for a caught interrupt.
    std::optional<WriteReport> lock(int fd);

private:
    const LockWait& wait_;
    std::chrono::steady_clock::time_point start_;
    bool told_ = false;
};

} // namespace bqw
