#pragma once

// A typed property key: the identity of a key text together with the type of the value sent with it.

#include <type_traits>

namespace pipeline {

/// The key of one pipeline property. Its identity is the address of its text, which must be
/// int-aligned and live for the program; elements compare keys by identity (the conversion to
/// `const int *` that setProperty takes), never by text. V is the type of the value that senders
/// pass with the key: an object pointer, or a function pointer. Senders pass it through
/// Connectable::set, which checks it against V; read() turns setProperty's untyped value back into
/// V, so that neither side casts.
template <class V> class Key {
    static_assert(std::is_pointer_v<V>, "a property value is a pointer");

public:
    constexpr explicit Key(const char *text) : name(text) {}
    Key(const Key &) = delete;
    Key &operator=(const Key &) = delete;

    /// The identity setProperty receives.
    operator const int *() const { return reinterpret_cast<const int *>(name); }
    const char *text() const { return name; }

    /// The untyped form of a value sent with this key, as setProperty takes it. Taking V checks the
    /// sender's value against the key: a derived object arrives as the key's base, a function as
    /// the key's function type.
    const void *untyped(V value) const {
        if constexpr (std::is_function_v<std::remove_pointer_t<V>>) {
            return reinterpret_cast<const void *>(value);
        } else {
            return value;
        }
    }

    /// The value that came with this key. A kept object may be written by its receiver: the
    /// sender passes it as a non-const V, and the untyped parameter only hides that.
    V read(const void *value) const {
        if constexpr (std::is_function_v<std::remove_pointer_t<V>>) {
            return reinterpret_cast<V>(const_cast<void *>(value));
        } else {
            return static_cast<V>(const_cast<void *>(value));
        }
    }

private:
    const char *name;
};

} // namespace pipeline
