// Whether this build runs under a sanitizer (AddressSanitizer, ThreadSanitizer
// or MemorySanitizer): their shadow memory and slower start change what a
// bound on a child's memory or time may be, and what tests may expect of it.
#pragma once

namespace bqw {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
#else
inline constexpr bool kSanitized = false;
#endif

} // namespace bqw
