// The list of `icon --batch`: pairs of picture and icon read a piece at a
// time from a file or standard input, one pair a line (picture and icon
// apart by a tab, or by spaces when neither name holds one), or with -0 as
// NUL-separated items, picture then icon. Each pair comes with its number
// (its line, or its pair with -0) and, when it cannot be one, the reason,
// so that the batch reports it and goes on. Memory stays bounded: an item
// past kMaxBatchItemBytes is skipped as it is read.
#pragma once

#include "base/UniqueFd.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace bqw {

inline constexpr std::size_t kMaxBatchItemBytes = 64 * 1024;

struct BatchPair {
    std::size_t number = 0;
    std::string picture;
    std::string icon;
    std::string problem; // why the line is no pair; empty for a good one
};

class BatchList {
public:
    // Opens list, or takes standard input for "-". Throws EFOpenError.
    BatchList(const std::string& list, bool nullSeparated);

    // The next pair, or nothing at the end. A read that a caught signal
    // interrupts throws EInterrupted; a failed read EReadError.
    std::optional<BatchPair> next();

private:
    // The next item up to the separator; nothing at the end of the list.
    // An item too long comes back empty with tooLong set.
    std::optional<std::string> item(bool& tooLong);
    bool fill();

    UniqueFd own_;
    int fd_;
    std::string name_;
    char separator_;
    std::array<char, 64 * 1024> buffer_{};
    std::size_t at_ = 0;
    std::size_t end_ = 0;
    bool ended_ = false;
    std::size_t count_ = 0;
};

} // namespace bqw
