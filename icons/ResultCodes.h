// The icon writer's result: the bytes written (0 or more), or one of these
// codes, each with what it means beside it.
#pragma once

#include <cstdint>
#include <string_view>

namespace bqw {

// Unscoped, so that a code is the writer's integer result as it stands.
enum ResultCode : std::int32_t {
    kNameTooShort = -1,   // the file name has fewer than 4 characters
    kNoIcon = -2,         // there is no icon
    kNoColorBitmap = -3,  // the icon has neither colour bitmap nor mask, or its mask cannot be split
    kUnconvertible = -4,  // a bitmap cannot be read or converted
    kNoImageBits = -5,    // header, image bits or mask bits are absent (an image of 0 bytes)
    kCannotCreate = -6,   // the file cannot be created
    kWriteFailed = -7,    // a write fails
    kLockTimedOut = -8,   // another save held the file's lock until the wait's limit; nothing was written
};

// What code means, in the words of the comments above; empty for a result
// that is no code.
constexpr std::string_view ResultCodeMeaning(std::int32_t code)
{
    switch (code) {
    case kNameTooShort: return "the file name has fewer than 4 characters";
    case kNoIcon: return "there is no icon";
    case kNoColorBitmap: return "the icon has neither colour bitmap nor mask";
    case kUnconvertible: return "a bitmap cannot be read or converted";
    case kNoImageBits: return "the image has no bits";
    case kCannotCreate: return "the file cannot be created";
    case kWriteFailed: return "a write fails";
    case kLockTimedOut: return "another save held the file until the wait's limit";
    default: return {};
    }
}

} // namespace bqw
