#pragma once

#include "base/object.h"

#include <type_traits>

namespace base {

/// Intrusive reference-counting pointer to an object derived from base::Object.
/// One machine word; the count lives in the object, so a raw pointer to a
/// counted object can be turned into a new owning Pointer at any time.
/// Callers guarantee: the object was made with new (the last release deletes
/// it), it is never deleted directly while a Pointer holds it, and it stays on
/// one thread. Dereferencing a null Pointer is not checked.
template <class T> class Pointer {
public:
    Pointer() : ptr(nullptr) {}
    Pointer(T *p) : ptr(p) { acquire(p); }
    Pointer(const Pointer &other) : ptr(other.ptr) { acquire(ptr); }
    template <class U, class = std::enable_if_t<std::is_convertible_v<U *, T *>>>
    Pointer(const Pointer<U> &other) : ptr(other.get()) {
        acquire(ptr);
    }
    ~Pointer() { release(); }

    // The new object is acquired before the old one is released, so assigning
    // a pointer to the object it already holds never destroys that object.
    Pointer &operator=(const Pointer &other) { return assign(other.ptr); }
    Pointer &operator=(T *p) { return assign(p); }
    template <class U, class = std::enable_if_t<std::is_convertible_v<U *, T *>>>
    Pointer &operator=(const Pointer<U> &other) {
        return assign(other.get());
    }

    T *operator->() const { return ptr; }
    T &operator*() const { return *ptr; }
    T *get() const { return ptr; }
    explicit operator bool() const { return ptr != nullptr; }

    // Pointers compare and order by the addresses they hold.
    bool operator==(const Pointer &other) const { return ptr == other.ptr; }
    bool operator==(const T *p) const { return ptr == p; }
    bool operator<(const Pointer &other) const { return ptr < other.ptr; }

    /// Drops this pointer's reference (destroying the object when it was the
    /// last one) and leaves the pointer null.
    void release() {
        if (ptr != nullptr) {
            Object *obj = ptr;
            ptr = nullptr;
            if (--obj->refCount == 0) {
                obj->destroy();
            }
        }
    }

private:
    static void acquire(T *p) {
        if (p != nullptr) {
            static_cast<Object *>(p)->refCount++;
        }
    }
    Pointer &assign(T *p) {
        acquire(p);
        release();
        ptr = p;
        return *this;
    }

    T *ptr;
};

} // namespace base
