/*
 * Tests the registry that maps element names to factory functions and creates pipeline elements
 * from them. Tiny filter types serve as products: dynamic_cast tells which factory ran, and a
 * shared counter shows whether elements were destroyed. The default table is static and outlives
 * any single registry, so the test that changes it must restore it at the end. Entries set on one
 * registry object belong to that object, and a factory receives the registry that called it, which
 * lets a compound build its members from the same entries.
 */
#include "base/exceptions.h"
#include "pipeline/compound.h"
#include "pipeline/filterconfiguration.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace {

using pipeline::Connectable;

// Counts destructions of Alpha, Beta and Other together. It carries over between tests, so a test
// that checks it resets it first.
int deleted = 0;

struct Alpha : pipeline::AbstractFilter<int, int> {
    ~Alpha() override { ++deleted; }
    bool tryPut(int *) override { return true; }
};
// Same behaviour as Alpha; only the distinct type matters, because the tests recognise by it which
// factory made an element.
struct Beta : pipeline::AbstractFilter<int, int> {
    ~Beta() override { ++deleted; }
    bool tryPut(int *) override { return true; }
};
// Its items are long, so it is a Connectable but not a Filter<int, int>. That makes it the wrong
// class for createObject calls that ask for an int filter.
struct Other : pipeline::AbstractFilter<long, long> {
    ~Other() override { ++deleted; }
    bool tryPut(long *) override { return true; }
};

// A compound that creates its member by name through the calling registry.
struct Wrapper : pipeline::CompoundFilter<int, int> {
    // createObject takes the wanted class from the type of inner and fills it in. Adding the
    // result to members hands over ownership, so Wrapper has no delete of its own.
    explicit Wrapper(const FilterConfiguration *registry) {
        registry->createObject(inner, "inner");
        members.add(inner);
    }
    bool tryPut(int *item) override { return inner->tryPut(item); }
    pipeline::Filter<int, int> *inner = nullptr;
};

// Factories share one signature with the calling registry as argument; the simple ones have no use
// for it and leave it unnamed.
Connectable *makeAlpha(const FilterConfiguration *) {
    return new Alpha();
}
Connectable *makeBeta(const FilterConfiguration *) {
    return new Beta();
}
Connectable *makeOther(const FilterConfiguration *) {
    return new Other();
}
// Passes the registry on, so that the inner element comes from the registry on which create was
// called.
Connectable *makeWrapper(const FilterConfiguration *r) {
    return new Wrapper(r);
}

// The unique_ptr owns the new element and deletes it on return. A null from create also gives
// false, because dynamic_cast of a null pointer is null, so false means either no element or one
// of another class.
template <class T> bool createsA(const FilterConfiguration &registry, const char *name) {
    std::unique_ptr<Connectable> element(registry.create(name));
    return dynamic_cast<T *>(element.get()) != nullptr;
}

// Names that a fresh registry knows before a factory has been supplied for them.
const char *const DEFAULT_NAMES[] = {"extrapolation-filter",
                                     "quon-extrapolation-filter",
                                     "difference-extrapolation-filter",
                                     "local-extrapolation-filter",
                                     "lu-local-extrapolation-filter",
                                     "delay-filter",
                                     "successor-filter",
                                     "successor-filter-liveness",
                                     "transition-filter",
                                     "transition-filter-liveness",
                                     "tracestore-filter",
                                     "copy-filter",
                                     "priority-filter",
                                     "query-filter",
                                     "expansion-filter",
                                     "canonize-filter",
                                     "reachability-filter",
                                     "distance-filter"};

TEST(FilterConfiguration, DefaultTableCreatesWhatTheLayersSupply) {
    {
        FilterConfiguration registry;
        // Being known and being creatable are separate: contains is true for these names while
        // create still returns null.
        for (const char *name : DEFAULT_NAMES) {
            EXPECT_TRUE(registry.contains(name)) << name;
            EXPECT_EQ(registry.create(name), nullptr) << name; // not supplied yet
        }
        // These names are not in the default table at all, so contains is false for them.
        for (const char *name :
             {"progress-filter", "sorting-filter", "symmetry-filter", "passed-waiting-list", "passed-list"}) {
            EXPECT_FALSE(registry.contains(name)) << name;
        }
    }

    FilterConfiguration::setDefaultFactory("extrapolation-filter", makeAlpha);
    FilterConfiguration::setDefaultFactory("delay-filter", makeBeta);
    // The first name is in the table but cannot be given a factory of its own: it follows the one
    // supplied for extrapolation-filter, as the Alpha created under it below shows. The second is
    // refused because the table has no such name.
    EXPECT_THROW(FilterConfiguration::setDefaultFactory("quon-extrapolation-filter", makeBeta), Bug);
    EXPECT_THROW(FilterConfiguration::setDefaultFactory("sorting-filter", makeBeta), Bug);
    {
        FilterConfiguration registry;
        EXPECT_TRUE(createsA<Alpha>(registry, "extrapolation-filter"));
        EXPECT_TRUE(createsA<Alpha>(registry, "quon-extrapolation-filter"));
        EXPECT_TRUE(createsA<Beta>(registry, "delay-filter"));
        // Only some names follow another's factory; this one still has none.
        EXPECT_EQ(registry.create("difference-extrapolation-filter"), nullptr);
    }
    // Puts the static table back. Otherwise a repeated run in the same process would get elements
    // where the loop above expects null.
    FilterConfiguration::setDefaultFactory("extrapolation-filter", nullptr);
    FilterConfiguration::setDefaultFactory("delay-filter", nullptr);
}

TEST(FilterConfiguration, NamesAreTextsAndTheRegistryKeepsItsOwnCopies) {
    FilterConfiguration registry;
    // A writable array rather than a literal, so that the text can be changed after it was
    // registered.
    char name[] = "my-filter";
    registry.set(name, makeAlpha);
    std::string lookup = "my-filter";
    EXPECT_TRUE(createsA<Alpha>(registry, lookup.c_str())); // another pointer, same text
    name[0] = 'X';                                          // the caller's text changes
    EXPECT_TRUE(createsA<Alpha>(registry, "my-filter"));
    // The array now reads Xy-filter. A registry that had kept the caller's pointer would see this
    // text as its entry.
    EXPECT_FALSE(registry.contains("Xy-filter"));
    EXPECT_EQ(registry.create(nullptr), nullptr);
}

TEST(FilterConfiguration, SetReplacesAndRemoveErases) {
    FilterConfiguration registry;
    registry.set("f", makeAlpha);
    registry.set("f", makeBeta);
    // Comparing the function pointer shows the replacement without creating an element.
    EXPECT_EQ(registry.getFactory("f"), &makeBeta);
    registry.remove("f");
    EXPECT_EQ(registry.create("f"), nullptr);
    EXPECT_EQ(registry.getFactory("f"), nullptr);
    registry.remove("missing"); // nothing happens
    EXPECT_TRUE(registry.contains("delay-filter"));
}

// After the alias call the two names are independent: name keeps makeAlpha although target is
// changed to makeBeta.
TEST(FilterConfiguration, AliasCopiesTheTargetsFactoryAtThatMoment) {
    FilterConfiguration registry;
    registry.set("target", makeAlpha);
    registry.alias("name", "target");
    registry.set("target", makeBeta);
    EXPECT_TRUE(createsA<Alpha>(registry, "name"));
    EXPECT_TRUE(createsA<Beta>(registry, "target"));

    // An alias to an unknown target makes both names known, yet neither has a factory, so create
    // returns null for both.
    registry.alias("lonely", "nowhere");
    EXPECT_TRUE(registry.contains("lonely"));
    EXPECT_TRUE(registry.contains("nowhere"));
    EXPECT_EQ(registry.create("lonely"), nullptr);
    EXPECT_EQ(registry.create("nowhere"), nullptr);
}

TEST(FilterConfiguration, CreateObjectChecksTheClass) {
    FilterConfiguration registry;
    registry.set("alpha", makeAlpha);
    registry.set("other", makeOther);
    deleted = 0;

    // Starts as a non-null pointer that must not be dereferenced. Only so does the null check
    // after the failed call prove that createObject clears the output, not merely leaves it alone.
    pipeline::Filter<int, int> *out = reinterpret_cast<pipeline::Filter<int, int> *>(&registry);
    EXPECT_EQ(registry.createObject(out, "other"), nullptr);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(deleted, 1); // the element of the wrong class is not leaked

    EXPECT_NE(registry.createObject(out, "alpha"), nullptr);
    EXPECT_NE(dynamic_cast<Alpha *>(out), nullptr);
    // On success the caller owns the element.
    delete out;

    EXPECT_EQ(registry.createObject(out, "missing"), nullptr);
}

TEST(FilterConfiguration, CompoundsCreateMembersThroughTheCallingRegistry) {
    FilterConfiguration registry;
    registry.set("wrapper", makeWrapper);
    registry.set("inner", makeBeta);
    // The copy starts with the same entries, and replacing inner in it must leave the original
    // alone.
    FilterConfiguration copy = registry;
    copy.set("inner", makeAlpha);

    deleted = 0;
    {
        std::unique_ptr<Connectable> a(registry.create("wrapper"));
        std::unique_ptr<Connectable> b(copy.create("wrapper"));
        // Both wrappers come from the same factory, but each asks its own registry for inner: the
        // original gives Beta, the copy Alpha.
        EXPECT_NE(dynamic_cast<Beta *>(dynamic_cast<Wrapper &>(*a).inner), nullptr);
        EXPECT_NE(dynamic_cast<Alpha *>(dynamic_cast<Wrapper &>(*b).inner), nullptr);
    }
    // One inner element per compound; Wrapper itself does not count its destruction.
    EXPECT_EQ(deleted, 2); // the members went with their compounds
    EXPECT_EQ(registry.getFactory("inner"), &makeBeta);
}

} // namespace
