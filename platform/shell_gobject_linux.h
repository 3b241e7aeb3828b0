// Owners of GLib references for the shell: one reference each, released exactly once.
#pragma once

#include <glib-object.h>

#include <utility>

namespace brindlex::platform {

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

// A GLib-allocated string, freed with g_free.
class GText {
public:
    explicit GText(char* text) : text_(text) {}
    ~GText() { g_free(text_); }
    GText(const GText&) = delete;
    GText& operator=(const GText&) = delete;
    const char* get() const { return text_; }

private:
    char* text_;
};

}  // namespace brindlex::platform
