#pragma once
// A small client of the freedesktop Secret Service (through libsecret): one
// text secret per entry, found by the attributes "service", "username" and
// "target".
//
// Every call opens its own connection to the service and blocks until the
// service answers, an unlock prompt included, or until `cancellable` is
// cancelled.

#include "platform/result.hpp"

#include <optional>
#include <string>
#include <string_view>

typedef struct _GCancellable GCancellable;

namespace vexlorin::secret_store {

// The attribute "application" of the items this client creates; it is not
// used to find them.
inline constexpr std::string_view k_client_name = "vexlorin-secret-store";

struct entry {
    std::string service;
    std::string username;
    std::string target;
};

// Names the entry; touches nothing, so it works without a Secret Service.
result<entry> make_entry(std::string_view service, std::string_view username, std::string_view target = "default");

// "credential-vault@com.vexlorin.desktop:default (vexlorin-secret-store v0.6.0)"
std::string entry_label(const entry& e);

// The entry's secret as stored; nullopt when no item matches. Several
// matching items, a locked store that stays locked, and a secret that is not
// UTF-8 text are errors.
result<std::optional<std::string>> read_secret(const entry& e, GCancellable* cancellable = nullptr);

// Stores the secret as "text/plain" in the default collection (unlocked
// first when locked). An item that matches the entry is updated in place.
result<void> write_secret(const entry& e, std::string_view secret, GCancellable* cancellable = nullptr);

} // namespace vexlorin::secret_store
