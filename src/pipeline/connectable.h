#pragma once

// The abstract elements of the push pipelines from which every search and
// simulation is assembled. Items are pushed downstream with tryPut and drained
// from stores with tryGet. Elements are owned by plain pointers, never counted:
// a generator does not own its downstream sink, and whoever assembled a chain
// deletes each element once.

#include "pipeline/key.h"

#include <cstddef>
#include <type_traits>

namespace pipeline {

/// Root of every pipeline element. The defaults do nothing: an element
/// overrides what it needs and ignores every property key it does not know.
/// Keys are the fixed key constants and are compared by identity only.
class Connectable {
public:
    virtual ~Connectable() = default;
    /// Called once before items flow.
    virtual void prepare() {}
    /// Called once after the run; releases what the run left.
    virtual void unprepare() {}
    /// One named setting; value is owned by the caller and valid for the call
    /// unless the key says the receiver may keep it.
    virtual void setProperty(const int *key, const void *value) {
        (void)key;
        (void)value;
    }
    /// Sends one setting with a value of the key's type (converted as a call would); senders use this,
    /// and elements that pass on what they received call setProperty.
    template <class V> void set(const Key<V> &key, std::type_identity_t<V> value) {
        setProperty(key, key.untyped(value));
    }
};

/// An element that accepts items. tryPut borrows the item for the call and
/// answers whether it was accepted (the upstream element decides from it
/// whether to go on offering).
///
/// A pooled symbolic state passed in (the item of a Sink<SymbolicState>, the
/// state of a Successor) belongs to the receiver from the call on, whatever it
/// answers and also when it throws: the receiver hands it on downstream or to a
/// store, or releases it (an OwnedState guard does both). The sender must not
/// touch it afterwards. Elements that only look at the state say so in their
/// own header.
template <class T> class Sink : public virtual Connectable {
public:
    virtual bool tryPut(T *item) = 0;
};

/// An element that hands out items by value: tryGet moves the next item into
/// out, or returns false and leaves out unchanged when empty.
template <class T> class Source : public virtual Connectable {
public:
    virtual bool tryGet(T &out) = 0;
};

/// An element with a downstream sink; a later setSink replaces the earlier one.
template <class T> class Generator {
public:
    virtual ~Generator() = default;
    virtual void setSink(Sink<T> *sink) = 0;
};

/// A sink of S that generates T.
template <class S, class T> class Filter : public Sink<S>, public Generator<T> {};

/// A filter with one downstream sink (not owned, null until connected). Derived
/// filters pass items on without testing the sink: connect one before items
/// flow, and keep it alive as long as the filter may use it.
template <class S, class T> class AbstractFilter : public Filter<S, T> {
public:
    void setSink(Sink<T> *sink) override { this->sink = sink; }
    Sink<T> *getSink() const { return sink; }

protected:
    Sink<T> *sink = nullptr;
};

/// A store that is both a sink and a source; the two views share one
/// Connectable, so a property set through either reaches the same element.
template <class S, class T> class Buffer : public Sink<S>, public Source<T> {
public:
    /// The number of items currently held.
    virtual size_t size() const = 0;
};

} // namespace pipeline
