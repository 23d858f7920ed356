#pragma once
// Owning handles for GLib-family objects, one road for all of them:
// g_object_ptr for any GObject, glib_ptr<T> for the boxed and ref-counted
// GLib types below, and signal_connection for a handler that must go when its
// scope ends. Other libraries' types (libsecret, WebKit) join by specialising
// glib_release<T> next to their use.

#include <glib-object.h>
#include <glib.h>

#include <memory>
#include <string>
#include <utility>

namespace vexlorin {

// How one owned pointer of type T is given back.
template <typename T>
struct glib_release;

template <>
struct glib_release<GError> {
    static void release(GError* p) { g_error_free(p); }
};
template <>
struct glib_release<gchar> {
    static void release(gchar* p) { g_free(p); }
};
template <>
struct glib_release<guchar> {
    static void release(guchar* p) { g_free(p); }
};
template <>
struct glib_release<GUri> {
    static void release(GUri* p) { g_uri_unref(p); }
};
template <>
struct glib_release<GBytes> {
    static void release(GBytes* p) { g_bytes_unref(p); }
};
template <>
struct glib_release<GHashTable> {
    static void release(GHashTable* p) { g_hash_table_unref(p); }
};
template <>
struct glib_release<GMainContext> {
    static void release(GMainContext* p) { g_main_context_unref(p); }
};
template <>
struct glib_release<GMainLoop> {
    static void release(GMainLoop* p) { g_main_loop_unref(p); }
};
template <>
struct glib_release<GSource> {
    static void release(GSource* p) { g_source_unref(p); }
};

template <typename T>
struct glib_deleter {
    void operator()(T* p) const {
        if (p) glib_release<T>::release(p);
    }
};
template <typename T>
using glib_ptr = std::unique_ptr<T, glib_deleter<T>>;

using g_error_ptr = glib_ptr<GError>;
using g_char_ptr = glib_ptr<gchar>;
using uri_ptr = glib_ptr<GUri>;
using bytes_ptr = glib_ptr<GBytes>;
using hash_table_ptr = glib_ptr<GHashTable>;
using main_context_ptr = glib_ptr<GMainContext>;
using main_loop_ptr = glib_ptr<GMainLoop>;
using source_ptr = glib_ptr<GSource>;

struct g_object_deleter {
    void operator()(gpointer p) const {
        if (p) g_object_unref(p);
    }
};
template <typename T>
using g_object_ptr = std::unique_ptr<T, g_object_deleter>;

// A new reference to an object someone else owns.
template <typename T>
g_object_ptr<T> g_object_share(T* p) {
    return g_object_ptr<T>(p ? static_cast<T*>(g_object_ref(p)) : nullptr);
}

// A signal handler that is disconnected when this goes out of scope.
class signal_connection {
public:
    signal_connection(gpointer instance, gulong id) : m_instance(instance), m_id(id) {}
    ~signal_connection() {
        if (m_instance && m_id) g_signal_handler_disconnect(m_instance, m_id);
    }
    signal_connection(const signal_connection&) = delete;
    signal_connection& operator=(const signal_connection&) = delete;

private:
    gpointer m_instance;
    gulong m_id;
};

// Owns a GList of object references (what list-returning GIO calls hand out).
class object_list {
public:
    object_list() = default;
    ~object_list() { g_list_free_full(list, g_object_unref); }
    object_list(const object_list&) = delete;
    object_list& operator=(const object_list&) = delete;
    std::size_t size() const { return g_list_length(list); }

    GList* list = nullptr;
};

inline std::string error_text(const GError* e) { return e && e->message ? e->message : "unknown error"; }

} // namespace vexlorin
