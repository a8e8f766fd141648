#pragma once

namespace base {

/// Root of the reference-counted objects held through base::Pointer.
/// An object is born with count 0; the first Pointer that takes it raises the
/// count to 1 and the release that brings it back to 0 destroys the object.
/// Objects owned by plain pointers (deleted by their single owner) are never
/// placed in a Pointer and keep the count 0. Not thread-safe.
class Object {
public:
    Object() : refCount(0) {}
    // A copy is a new object: it starts unowned whatever the source's count.
    Object(const Object &) : refCount(0) {}
    Object &operator=(const Object &) { return *this; }
    virtual ~Object() {}

    /// Deletes the object through its virtual destructor. Called by Pointer only.
    virtual void destroy();

    int getRefCount() const { return refCount; }

private:
    template <class T> friend class Pointer;
    int refCount;
};

} // namespace base
