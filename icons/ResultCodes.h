// The icon writer's result: the bytes written (0 or more), or one of these
// codes. kResultCodes gives each code its one sentence, the one the message
// of a failed write uses (icons/WriteFailureMessage.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace bqw {

// Unscoped, so that a code is the writer's integer result as it stands.
enum ResultCode : std::int32_t {
    kNameTooShort = -1,
    kNoIcon = -2,
    kNoColorBitmap = -3,
    kUnconvertible = -4,
    kNoImageBits = -5,
    kCannotCreate = -6,
    kWriteFailed = -7,
    kLockTimedOut = -8,
};

struct ResultCodeSentence {
    ResultCode code;
    std::string_view sentence;
};

// A failure to create or to write names the system's reason beside its
// sentence; nothing was written after kLockTimedOut.
inline constexpr std::array<ResultCodeSentence, 8> kResultCodes = {{
    {kNameTooShort, "the file name has fewer than 4 characters"},
    {kNoIcon, "there is no icon"},
    {kNoColorBitmap, "the icon has neither colour bitmap nor mask, or its mask cannot be split"},
    {kUnconvertible, "a bitmap cannot be read or converted"},
    {kNoImageBits, "the image or its mask has no bytes"},
    {kCannotCreate, "the file cannot be created"},
    {kWriteFailed, "a write failed"},
    {kLockTimedOut, "gave up waiting for another save of it to end"},
}};

// Each code is its own place in the table, counted from -1.
static_assert([] {
    for (std::size_t i = 0; i < kResultCodes.size(); ++i)
        if (kResultCodes[i].code != -std::int32_t(i) - 1)
            return false;
    return true;
}());

// The sentence of code; empty for a result that is no code.
constexpr std::string_view ResultCodeMeaning(std::int32_t code)
{
    for (const ResultCodeSentence& row : kResultCodes)
        if (row.code == code)
            return row.sentence;
    return {};
}

} // namespace bqw
