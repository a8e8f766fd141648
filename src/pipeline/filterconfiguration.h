#pragma once

#include "base/object.h"
#include "pipeline/connectable.h"

#include <cstring>
#include <map>
#include <string>

/// Orders registry names by the bytes of their texts (strcmp).
struct compare_str {
    using is_transparent = void;
    bool operator()(const std::string &a, const std::string &b) const { return less(a.c_str(), b.c_str()); }
    bool operator()(const std::string &a, const char *b) const { return less(a.c_str(), b); }
    bool operator()(const char *a, const std::string &b) const { return less(a, b.c_str()); }

private:
    static bool less(const char *a, const char *b) { return strcmp(a, b) < 0; }
};

/// What the factories of one set-up may read of it (the model, the options). The layer that registers
/// the factories derives from it; its factories downcast what getContext gives.
class FactoryContext {
public:
    virtual ~FactoryContext() = default;
};

/// Registry from filter names ("reachability-filter", "delay-filter", ...) to
/// factories of pipeline elements, so that chains and compound elements are
/// assembled by name and their composition can be changed by re-registering
/// names. A factory receives the registry that called it (so a compound can
/// create its own members by name) and returns a new element owned by the
/// caller. The registry keeps its own copies of the names. A name may be
/// registered with no factory; creating by it then gives null.
///
/// The default table names factories of the search and checker layers, which
/// sit above this library: they supply them once with setDefaultFactory, and
/// until they do those names create nothing. The default table is process-wide
/// since it holds only names and code; what differs between set-ups reaches the
/// factories through the registry's context.
/// Factories must return elements made with new (createObject deletes one of
/// the wrong class; other callers delete what they get).
class FilterConfiguration : public base::Object {
public:
    using Factory = pipeline::Connectable *(*)(const FilterConfiguration *);

    /// Builds the default table from the factories supplied so far.
    FilterConfiguration();
    FilterConfiguration(const FilterConfiguration &) = default;
    FilterConfiguration &operator=(const FilterConfiguration &) = default;
    ~FilterConfiguration() override = default;

    /// A new element made by the factory registered under name, or null when
    /// the name has no factory.
    pipeline::Connectable *create(const char *name) const;

    /// out becomes the element created for name when it is a T, else null (an
    /// element of another class is deleted). Returns out.
    template <class T> T *&createObject(T *&out, const char *name) const {
        pipeline::Connectable *element = create(name);
        out = dynamic_cast<T *>(element);
        if (out == nullptr) {
            delete element;
        }
        return out;
    }

    /// Registers factory under name, replacing an existing entry.
    void set(const char *name, Factory factory);

    /// Gives name the factory registered under target at this moment; a
    /// missing target is entered with no factory. Later changes of the target
    /// do not reach name.
    void alias(const char *name, const char *target);

    /// Erases the entry of name, if any.
    void remove(const char *name);

    /// The factory registered under name, or null.
    Factory getFactory(const char *name) const;

    /// Whether name has an entry (possibly without a factory).
    bool contains(const char *name) const;

    /// The set-up's context for the factories; null when none was given. The caller keeps it alive
    /// while the registry (or a copy of it) creates elements.
    const FactoryContext *getContext() const { return context; }
    void setContext(const FactoryContext *value) { context = value; }

    /// Supplies the factory of one of the default table's names for every
    /// registry built afterwards. Other names are a Bug.
    static void setDefaultFactory(const char *name, Factory factory);

private:
    std::map<std::string, Factory, compare_str> table;
    const FactoryContext *context = nullptr;
};
