#pragma once
// dbm::dbm_t: value-like handle to one zone. It holds one reference to a shared zone body or, for an
// empty zone, the tag (dim << 1) | 1. Bodies are copied on write; operations that change nothing
// allocate nothing.

#include <cstdint>
#include <string>

#include "base/object.h"
#include "dbm/constraints.h"
#include "dbm/zonestorage.h"

namespace dbm {

class fed_t;

/// Names clocks for the text form of zones; implemented by the executable model.
class ClockAccessor : public base::Object {
public:
    ~ClockAccessor() override;
    virtual std::string getClockName(uint32_t clock) const = 0;
};

class dbm_t {
public:
    /// Empty zone of dimension dim.
    explicit dbm_t(uint32_t dim = 1) : word_((uintptr_t(dim) << 1) | 1) {}
    /// Zone holding a copy of a closed, non-empty matrix.
    dbm_t(const raw_t *matrix, uint32_t dim);
    dbm_t(const dbm_t &other) : word_(other.word_) {
        if (!isEmpty())
            ++body()->refcount;
    }
    dbm_t(dbm_t &&other) noexcept : word_(other.word_) { other.word_ = (uintptr_t(getDimension()) << 1) | 1; }
    dbm_t &operator=(const dbm_t &other) {
        if (!other.isEmpty())
            ++other.body()->refcount;
        releaseBody();
        word_ = other.word_;
        return *this;
    }
    dbm_t &operator=(dbm_t &&other) noexcept {
        if (this != &other) {
            releaseBody();
            word_ = other.word_;
            other.word_ = (uintptr_t(getDimension()) << 1) | 1;
        }
        return *this;
    }
    /// Assigns a copy of a matrix of this handle's dimension.
    dbm_t &operator=(const raw_t *matrix);
    ~dbm_t() { releaseBody(); }

    /// Handle taking over one reference of a body (the caller's reference moves into the handle).
    static dbm_t adopt(idbm_t *body) {
        dbm_t z;
        z.word_ = reinterpret_cast<uintptr_t>(body);
        return z;
    }

    bool isEmpty() const { return (word_ & 1) != 0; }
    uint32_t getDimension() const { return isEmpty() ? uint32_t(word_ >> 1) : body()->dim(); }
    /// The body of a non-empty handle.
    idbm_t *body() const { return reinterpret_cast<idbm_t *>(word_); }
    /// The matrix of a non-empty handle (read only).
    const raw_t *const_dbm() const { return body()->matrix(); }
    raw_t operator()(uint32_t i, uint32_t j) const { return const_dbm()[i * getDimension() + j]; }
    /// The matrix for writing: makes the body unshared first (non-empty handle).
    raw_t *getDBM();
    /// Releases the body; the handle becomes the empty form of its dimension.
    void setEmpty();
    /// Releases the body; the handle becomes the empty form of dimension dim.
    void setEmpty(uint32_t dim);
    /// Identity of handles (same word).
    bool sameAs(const dbm_t &other) const { return word_ == other.word_; }

    // Queries.
    relation_t relation(const dbm_t &other) const;
    relation_t relation(const raw_t *matrix, uint32_t dim) const;
    bool operator<=(const dbm_t &other) const;
    bool operator<=(const fed_t &fed) const;
    bool operator==(const dbm_t &other) const;
    bool operator==(const raw_t *matrix) const;
    bool operator>(const raw_t *matrix) const;
    bool operator<(const raw_t *matrix) const;
    bool intersects(const dbm_t &other) const;
    bool intersects(const raw_t *matrix, uint32_t dim) const;
    bool intersects(const fed_t &fed) const;
    bool contains(const double *point, uint32_t dim) const;
    bool containsIntPoint(const int32_t *point, uint32_t dim) const;
    bool containsOrigin() const;
    bool isCutBy(uint32_t i, uint32_t j, raw_t bound) const;
    bool hasNoExactClock() const;
    int32_t maxBoundedDifference(uint32_t x) const;
    bool maxBackDelay(double *point, uint32_t dim, double *delay, double limit) const;
    bool maxDelay(const double *point, uint32_t dim, double *delay, double *exact, bool *strict,
                  const uint32_t *stopped) const;
    bool delayToEnter(const double *point, uint32_t dim, double *delay, double *exact, bool *strict,
                      const uint32_t *stopped) const;
    void copyTo(raw_t *matrix, uint32_t dim) const;
    /// Chooses a point of the zone into point[0..dim-1]; free flags (optional, dim entries) mark the
    /// clocks that may be chosen and are cleared as clocks get values. Throws std::out_of_range.
    void getValuation(double *point, uint32_t dim, bool *freeFlags = nullptr) const;
    std::string toString(const ClockAccessor &accessor, bool all = false) const;

    // Whole-zone setters (accept an empty handle).
    void setZero();
    void setInit();
    void setMatrix(const raw_t *matrix, uint32_t dim);
    void setAboveBounds(const int32_t *bounds, uint32_t dim);
    void resize(const int32_t *table, uint32_t newDim);
    void changeClocks(const uint32_t *oldBits, const uint32_t *newBits, size_t words, uint32_t *newIndex);

    // Modifying operations (non-empty handle unless noted).
    void up();
    void down();
    void upStop(const uint32_t *stopped);
    void downStop(const uint32_t *stopped);
    void freeClock(uint32_t x);
    void freeUp(uint32_t x);
    void freeDown(uint32_t x);
    void freeAllUp();
    void freeAllDown();
    void updateValue(uint32_t x, int32_t v);
    void updateClock(uint32_t x, uint32_t y);
    void updateClockOffset(uint32_t x, uint32_t y, int32_t v);
    void update(uint32_t x, uint32_t y, int32_t v);
    void swapClocks(uint32_t x, uint32_t y);
    void weakenAll();
    void weakenUpper(uint32_t x);
    void weakenLower(uint32_t x);
    bool strictenUpper();
    bool strictenLower();
    void shiftWeakBounds();
    bool zeroOtherClocks(uint32_t x);
    bool constrain(uint32_t i, uint32_t j, raw_t bound);
    bool constrain(const constraint_t *constraints, size_t n);
    bool constrain(const uint32_t *table, const constraint_t *constraints, size_t n);
    bool constrainClock(uint32_t x, int32_t v);
    /// Intersection with a matrix of the same dimension; true when the caller must replace this zone
    /// by the other one (this zone strictly contains it and is left unchanged).
    bool intersectWith(const raw_t *matrix, uint32_t dim);
    dbm_t &operator&=(const raw_t *matrix);
    dbm_t &operator&=(const dbm_t &other);
    void convexUnionWith(const raw_t *matrix, uint32_t dim);
    dbm_t &operator+=(const raw_t *matrix);
    dbm_t &operator+=(const dbm_t &other);
    dbm_t &operator+=(const fed_t &fed);
    void intern();

private:
    void releaseBody() {
        if (!isEmpty())
            idbm_t::release(body());
    }
    /// Makes the body unshared (copy on write) and returns its matrix.
    raw_t *mutableMatrix();
    /// Returns nonEmpty; when it is false (an emptiness result), releases the body and keeps the empty
    /// form of the dimension.
    bool emptyUnless(bool nonEmpty);
    void setBody(idbm_t *b) { word_ = reinterpret_cast<uintptr_t>(b); }
    /// Sets the handle to a fresh unshared body of dimension dim (the old reference released) and
    /// returns its matrix for the caller to fill.
    raw_t *freshBody(uint32_t dim);
    void setOneClock();

    uintptr_t word_;
};

} // namespace dbm
