/*
 * Deleters that let std::unique_ptr release GObjects, GErrors and g_malloc'd strings with the
 * matching GLib call, and error_text, which turns a GError that may be null into a message.
 */
#pragma once
// Owning handles for GLib-family objects.

#include <glib-object.h>
#include <glib.h>

#include <memory>
#include <string>

namespace vexlorin {

struct g_object_deleter {
    void operator()(gpointer p) const {
        if (p) g_object_unref(p);
    }
};
template <typename T>
using g_object_ptr = std::unique_ptr<T, g_object_deleter>;

struct g_error_deleter {
    void operator()(GError* e) const {
        if (e) g_error_free(e);
    }
};
using g_error_ptr = std::unique_ptr<GError, g_error_deleter>;

struct g_free_deleter {
    // g_free accepts null, so no check is needed.
    void operator()(gpointer p) const { g_free(p); }
};
using g_char_ptr = std::unique_ptr<gchar, g_free_deleter>;

inline std::string error_text(const GError* e) { return e && e->message ? e->message : "unknown error"; }

} // namespace vexlorin
