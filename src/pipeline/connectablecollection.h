#pragma once

#include "pipeline/connectable.h"

namespace pipeline {

/// The owning member list of a compound element. Members are served (prepare,
/// unprepare, setProperty) and destroyed in the reverse order of their adding.
/// Callers guarantee: members were made with new and nobody else deletes them.
class ConnectableCollection {
public:
    ConnectableCollection() : head(nullptr) {}
    ConnectableCollection(const ConnectableCollection &) = delete;
    ConnectableCollection &operator=(const ConnectableCollection &) = delete;
    virtual ~ConnectableCollection();

    /// Takes ownership of member. A null member is ignored, and so is a member
    /// already in the collection (it would otherwise be deleted twice).
    void add(Connectable *member);

    void prepare();
    void unprepare();
    void setProperty(const int *key, const void *value);
    /// Sends one typed setting to every member, as Connectable::set does to one element.
    template <class V> void set(const Key<V> &key, std::type_identity_t<V> value) {
        setProperty(key, key.untyped(value));
    }

    /// Deletes every member, last added first; the collection stays usable.
    void clear();

    bool contains(const Connectable *member) const;

private:
    struct Node {
        Node *next;
        Connectable *member;
    };
    Node *head;
};

} // namespace pipeline
