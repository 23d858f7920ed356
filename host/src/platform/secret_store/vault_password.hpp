#pragma once
// The vault password, kept in the desktop's Secret Service under the service
// "com.vexlorin.desktop" and the user `credential-vault`, made on first use.

#include "platform/result.hpp"

#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

typedef struct _GCancellable GCancellable;

namespace vexlorin {

inline constexpr std::string_view k_vault_password_user = "credential-vault";

// 64 lower-case hexadecimal characters: two per byte, high digit first.
std::string vault_password_from_bytes(std::span<const std::uint8_t, 32> bytes);

// 32 bytes from the system's random source, written as above. Fails with
// "rng failed: " and the system's text.
result<std::string> generate_vault_password();

// The steps of get_vault_password, each with the start of its error text.
enum class vault_password_step { entry, get, rng, set };
std::string_view error_prefix(vault_password_step step);

// The stored password, returned as it is (even ""), or a new one stored first.
// Errors start with "keyring entry init failed: ", "keyring get failed: ",
// "rng failed: " or "keyring set failed: ". Nothing is cached: the store is
// asked on every call. `cancellable` ends a wait for the Secret Service;
// `step`, when given, follows the step the call is at.
result<std::string> get_vault_password(std::string_view service, GCancellable* cancellable = nullptr,
                                       std::atomic<vault_password_step>* step = nullptr);

} // namespace vexlorin
