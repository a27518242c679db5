#pragma once

// True in an AddressSanitizer build: it cannot run under an address-space limit, and its
// resident memory (shadow, quarantine of freed memory) says nothing of the program's.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitized = true;
#else
constexpr bool kAddressSanitized = false;
#endif
#else
constexpr bool kAddressSanitized = false;
#endif
