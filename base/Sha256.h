// SHA-256 (FIPS 180-4) of a run of bytes, for the favicon set's report and its
// cache-busting addresses. A small one of our own: no library the project
// links offers it in its public interface, and a digest of some kilobytes a
// run needs no speed.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace bqw {

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest Sha256(std::span<const std::uint8_t> bytes);

// The digest as 64 lower-case hex digits.
std::string Sha256Hex(std::span<const std::uint8_t> bytes);

} // namespace bqw
