#pragma once

// MITL formulas decided over a recorded run by satisfaction sets, for formulas that progression
// step by step cannot decide: a temporal operator inside an operand of an until or release must hold
// (or fail) at every moment of a stay, not only where the run is looked at, and its truth changes
// within a stay as its intervals slide over later ones.

#include "base/pointer.h"
#include "model/concretestate.h"
#include "model/mitl.h"

#include <cstdint>
#include <map>
#include <vector>

/// Whether an interval written with its start past its end (U[3;1]) holds no moment. Bounds are written
/// as whole numbers; a shifted interval that is not empty passes its start by rounding at most.
bool mitlIntervalEmpty(double lower, double upper);

/// Whether an until or release has an operand with an until or release that is not under a next
/// operator (a next operator holds alike over a whole stay, as an atom does).
bool nestsTemporalOperators(const MitlExpr &formula);

/// The run so far as a list of stays, each holding its atoms constant (the delay stage ends a delay
/// where an atom changes), and the value of a formula at the run's start over it: true or false when
/// every continuation of the run gives it, else unknown. Times within rounding of each other are one
/// moment; a stay of no duration is a single point, ordered after the stays before it.
class MitlRun {
public:
    enum class Truth : uint8_t { False, Unknown, True };

    /// Starts an empty run for formula.
    void start(const base::Pointer<MitlExpr> &formula);
    /// Adds the stay in state for delay (infinite: the run's last stay, standing for every later
    /// moment); moved: it ends with a transition, which a next operator waits for.
    void add(ConcreteState *state, double delay, bool moved);
    Truth decide();
    size_t size() const { return stays.size(); }
    /// The time the recorded stays span (infinite once the last stay is added).
    double length() const { return end; }

private:
    struct Stay {
        double start;
        double length;
        bool moved;
    };
    struct Segment {
        double from;
        double to;    ///< equal to from for a point
        int32_t stay; ///< -1: the unknown rest of the run after the last stay
        bool point;
    };
    using Values = std::vector<Truth>;

    void collectAtoms(const MitlExpr &formula);
    /// The moments at which formula's value may change, beyond the starts of the stays.
    std::vector<double> breakpoints(const MitlExpr &formula, const std::vector<double> &starts) const;
    void buildSegments(const std::vector<double> &moments);
    /// formula's value on the segments, those that start after within left false (not asked for).
    const Values &values(const MitlExpr &formula, double within);
    Values untilValues(const Values &left, const Values &right, double lower, double upper,
                       double within) const;
    Values nextValues(const MitlExpr &formula, const Values &sub) const;

    base::Pointer<MitlExpr> formula;
    std::map<const MitlAtom *, size_t> atomIndex;
    std::vector<const MitlAtom *> atoms;
    std::vector<Stay> stays;
    std::vector<uint8_t> atomValues; ///< per stay, one entry per atom
    double end = 0;                  ///< where the recorded stays end (infinite after the last)

    // Scratch of one decision.
    std::vector<Segment> segments;
    std::vector<int32_t> firstSegment;                          ///< per stay, the index of its starting point
    std::map<const MitlExpr *, std::pair<double, Values>> memo; ///< with the time they reach
};
