#pragma once
// The one trust rule of the host's HTTPS clients (the page's HTTP client and
// the updater). With SSL_CERT_FILE or SSL_CERT_DIR set, the certificates they
// name replace the system store; when nothing can be loaded from them no
// server is trusted: the answer is a failure, never the wider system store.
// With neither set, the TLS backend's system store is used.

#include "platform/glib_ptr.hpp"
#include "platform/result.hpp"

#include <gio/gio.h>

#include <string>

namespace vexlorin {

inline constexpr const char* k_no_trusted_certificate =
    "no trusted certificate could be loaded from SSL_CERT_FILE or SSL_CERT_DIR";

// The database to give a TLS client: null for the system store, else the
// certificates from the variables. Fails (code `unavailable`) with
// k_no_trusted_certificate when the variables are set but yield nothing.
// A database is built once per value of the variables and then shared;
// a failure is tried again at the next call. Any thread.
result<g_object_ptr<GTlsDatabase>> trust_database_from_environment();

// The certificates from SSL_CERT_FILE and SSL_CERT_DIR (a colon-separated
// list of folders, their regular files in name order, each file once however
// many links name it) as one PEM text; empty when neither is set or nothing
// could be read.
std::string trust_anchors_from_environment();

} // namespace vexlorin
