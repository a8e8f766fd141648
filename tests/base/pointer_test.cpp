/*
 * Checks reference counting where the count lives in the object and each Pointer holding it adds
 * one. A Tracked object raises a counter in the test when it is destroyed, so both the live count
 * and the moment of destruction can be read. That counter has to outlive the object, hence it is
 * declared before the pointers.
 */
#include "base/pointer.h"

#include <gtest/gtest.h>
#include <set>

namespace {

// Counts its destructions in a caller's counter.
class Tracked : public base::Object {
public:
    explicit Tracked(int &destroyed) : destroyed(destroyed) {}
    ~Tracked() override { ++destroyed; }

private:
    int &destroyed;
};

class Derived : public Tracked {
public:
    using Tracked::Tracked;
};

TEST(Pointer, LastReleaseDestroysExactlyOnce) {
    int destroyed = 0;
    {
        base::Pointer<Tracked> a(new Tracked(destroyed));
        EXPECT_EQ(a->getRefCount(), 1);
        {
            base::Pointer<Tracked> b = a;
            EXPECT_EQ(a->getRefCount(), 2);
        }
        EXPECT_EQ(destroyed, 0);
        EXPECT_EQ(a->getRefCount(), 1);
    }
    EXPECT_EQ(destroyed, 1);

    base::Pointer<Tracked> empty;
    empty.release(); // nothing to release
    EXPECT_FALSE(empty);
}

TEST(Pointer, SelfAssignmentKeepsTheOnlyReference) {
    int destroyed = 0;
    base::Pointer<Tracked> p(new Tracked(destroyed));
    base::Pointer<Tracked> &alias = p;
    // Both assignments hand p its own object. Dropping the old reference before taking the new one
    // would bring the count from 1 to 0 and destroy it.
    p = alias;
    p = p.get();
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(p->getRefCount(), 1);
}

TEST(Pointer, AssignmentReleasesTheOldObjectAfterTakingTheNew) {
    int destroyedOld = 0;
    int destroyedNew = 0;
    base::Pointer<Tracked> p(new Tracked(destroyedOld));
    Tracked *fresh = new Tracked(destroyedNew);
    p = fresh;
    EXPECT_EQ(destroyedOld, 1);
    EXPECT_EQ(destroyedNew, 0);
    EXPECT_EQ(fresh->getRefCount(), 1);

    // A raw pointer of a counted object can become another owner.
    base::Pointer<Tracked> second(fresh);
    EXPECT_EQ(fresh->getRefCount(), 2);
    p = nullptr;
    second = nullptr;
    EXPECT_EQ(destroyedNew, 1);
}

TEST(Pointer, UnownedObjectIsNeverDestroyedByCounting) {
    int destroyed = 0;
    Tracked *plain = new Tracked(destroyed);
    // A new object starts at count 0, and plain delete is right here because no Pointer has owned
    // it.
    EXPECT_EQ(plain->getRefCount(), 0);
    delete plain;
    EXPECT_EQ(destroyed, 1);
}

TEST(Pointer, OrdersAndComparesByAddress) {
    int destroyed = 0;
    base::Pointer<Tracked> a(new Tracked(destroyed));
    base::Pointer<Tracked> b(new Tracked(destroyed));
    base::Pointer<Tracked> a2 = a;
    EXPECT_TRUE(a == a2);
    EXPECT_FALSE(a == b);
    EXPECT_EQ(a < b, a.get() < b.get());
    EXPECT_EQ(b < a, b.get() < a.get());

    // a2 holds the same address as a, so the set takes it as a duplicate: three pointers, two
    // elements.
    std::set<base::Pointer<Tracked>> set{a, b, a2};
    EXPECT_EQ(set.size(), 2u);
    EXPECT_LT(set.begin()->get(), std::next(set.begin())->get());
}

TEST(Pointer, ConvertsFromDerivedAndShares) {
    int destroyed = 0;
    base::Pointer<Derived> d(new Derived(destroyed));
    // Both pointers count on the same object, so clearing d leaves t as the last owner, which
    // destroys a Derived through its Tracked base.
    base::Pointer<Tracked> t = d;
    EXPECT_EQ(d->getRefCount(), 2);
    d = nullptr;
    EXPECT_EQ(destroyed, 0);
    t = nullptr;
    EXPECT_EQ(destroyed, 1);
}

} // namespace
