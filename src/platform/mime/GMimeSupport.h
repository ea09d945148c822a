#pragma once

// Internal: GMime set-up shared by this folder.

#include <QByteArray>
// glib's headers use "signals" as a name, which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <gmime/gmime.h>
#pragma pop_macro("signals")

namespace qb::mime::detail {

// Initialises GMime once per process; cheap afterwards. Thread-safe.
void ensureGMime();

// The bytes of a GMime stream from its start.
QByteArray readAll(GMimeStream *stream);

// Releases a GObject reference when it goes out of scope.
template<typename T>
struct GRef {
    T *p = nullptr;
    GRef() = default;
    explicit GRef(T *ptr) : p(ptr) {}
    GRef(const GRef &) = delete;
    GRef &operator=(const GRef &) = delete;
    ~GRef()
    {
        if (p)
            g_object_unref(p);
    }
    T *get() const { return p; }
    T *operator->() const { return p; }
    explicit operator bool() const { return p != nullptr; }
};

} // namespace qb::mime::detail
