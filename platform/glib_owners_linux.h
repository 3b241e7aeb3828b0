// Linux only, for the platform files that hold GLib values: one owner per kind of GLib
// reference (object, error, string), each released exactly once.
#pragma once

#include <glib-object.h>

#include <memory>
#include <string>
#include <utility>

namespace brindlex::platform {

// A GObject reference held by one owner (a "transfer full" result kept in one place).
struct ObjectUnref {
    void operator()(gpointer object) const {
        if (object) g_object_unref(object);
    }
};
template <typename T>
using Object = std::unique_ptr<T, ObjectUnref>;

// A GObject reference that copies share, for objects handed between callbacks.
template <typename T>
class GRef {
  public:
    GRef() = default;
    // Takes over a reference the caller owns (a "transfer full" result).
    static GRef adopt(T* object) {
        GRef ref;
        ref.object_ = object;
        return ref;
    }
    // Adds a reference of its own ("transfer none").
    static GRef retain(T* object) {
        if (object) g_object_ref(object);
        return adopt(object);
    }
    GRef(const GRef& other) : object_(other.object_) {
        if (object_) g_object_ref(object_);
    }
    GRef(GRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    GRef& operator=(GRef other) noexcept {
        std::swap(object_, other.object_);
        return *this;
    }
    ~GRef() {
        if (object_) g_object_unref(object_);
    }
    T* get() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }

  private:
    T* object_ = nullptr;
};

struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

// A GLib-allocated string, freed with g_free.
struct CharsFree {
    void operator()(char* text) const { g_free(text); }
};
using Chars = std::unique_ptr<char, CharsFree>;

// Takes over the error a GLib call left (it may have left none) and answers its message, or the
// fallback without one.
inline std::string take_error_message(GError* error, const char* fallback) {
    ErrorPtr owned(error);
    return owned ? owned->message : fallback;
}

}  // namespace brindlex::platform
