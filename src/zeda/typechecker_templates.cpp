// Checks of locations, edges and chart elements.

#include "zeda/kinds.h"
#include "zeda/typechecker.h"

using namespace ZEDA::Constants;

namespace ZEDA {

namespace {

/// An invariant taken apart: the cost rate moved out, the rest conjoined left to right.
struct InvariantSplit {
    // Stays empty when the invariant names no cost rate, and visitState stores it in the state
    // either way.
    expression_t costRate;
    // The constant 1 is neutral under AND, so the result is never empty: an invariant that holds
    // nothing but a cost rate leaves just 1.
    expression_t invariant = expression_t::createConstant(1, position_t());
    bool strict = false;
    bool clockRate = false;
    int32_t costRates = 0;

    // Adds expr as the right operand of a new AND, so a followed by b gives (1 && a) && b. The new
    // node takes its position from expr and its type from kind.
    void conjoin(expression_t expr, kind_t kind) {
        invariant =
            expression_t::createBinary(AND, invariant, expr, expr.getPosition(), type_t::create(kind));
    }
};

bool isClockBound(const type_t &t) {
    return t.is(CLOCK) || t.is(DIFF);
}

/// Whether the invariant bounds a clock strictly from above: x < e or e > x (also for differences and
/// between two clocks), anywhere in its conjunctions, disjunctions and universal quantifiers. A strict
/// lower bound such as 5 < x is not one.
bool hasStrictUpperBound(const expression_t &expr) {
    if (expr.empty()) {
        return false;
    }
    switch (expr.getKind()) {
    case LT:
        return isClockBound(expr[0].getType());
    case GT:
        return isClockBound(expr[1].getType());
    case AND:
    case OR:
        return hasStrictUpperBound(expr[0]) || hasStrictUpperBound(expr[1]);
    case FORALL:
        return hasStrictUpperBound(expr[1]);
    // Non-strict bounds such as x <= 5 end here.
    default:
        return false;
    }
}

// Sorts the conjuncts of expr into result. With nested set, expr lies inside a larger expression
// that the caller conjoins whole, so only the flags and the cost rate are gathered; conjoining
// here as well would add the part a second time, outside its binder. For x <= 5 && cost' == 2, the
// left side is conjoined to give 1 && x <= 5, and the right side sets costRate to 2 and costRates
// to 1.
void split(InvariantSplit &result, expression_t expr, bool nested) {
    type_t type = expr.getType();
    // A part that is a plain invariant is kept whole as one conjunct, even if it is itself an AND;
    // only parts of other types are taken apart below.
    if (type.isInvariant()) {
        if (hasStrictUpperBound(expr)) {
            result.strict = true;
        }
        if (!nested) {
            result.conjoin(expr, INVARIANT);
        }
    } else if (expr.getKind() == AND) {
        split(result, expr[0], nested);
        split(result, expr[1], nested);
    } else if (expr.getKind() == EQ) {
        expression_t clock;
        expression_t rate;
        // The rate may stand on either side, as in x' == 2 or 2 == x'. The clock is the operand of
        // the rate node, read only if there is one.
        if (expr[0].getType().is(RATE)) {
            clock = expr[0].getSize() > 0 ? expr[0][0] : expression_t();
            rate = expr[1];
        } else {
            clock = expr[1].getSize() > 0 ? expr[1][0] : expression_t();
            rate = expr[0];
        }
        if (hasCostType(clock)) {
            // A later cost rate overwrites an earlier one; the count is what lets visitState
            // report the second.
            result.costRate = rate;
            ++result.costRates;
        } else {
            result.clockRate = true;
            if (!nested) {
                result.conjoin(expr, RATE_INVARIANT);
            }
        }
    } else {
        // For a quantifier the second operand is the body. It is searched for rates and strict
        // bounds, and then the whole expression is conjoined once.
        if (expr.getSize() > 1) {
            split(result, expr[1], true);
        }
        if (!nested) {
            result.conjoin(expr, RATE_INVARIANT);
        }
    }
}

/// Whether the guard holds a strict lower bound on a clock: c < x or x > c.
bool hasStrictLowerBound(const expression_t &expr) {
    if (expr.empty()) {
        return false;
    }
    // Searches the operands of every kind of node, unlike hasStrictUpperBound, which descends only
    // into AND, OR and FORALL.
    for (uint32_t i = 0; i < expr.getSize(); ++i) {
        if (hasStrictLowerBound(expr[i])) {
            return true;
        }
    }
    // The other side must be integral, so 5 < x and x > 5 count, while x < 5 and a relation
    // between two clocks do not.
    if (expr.getKind() == LT) {
        return expr[0].getType().isIntegral() && expr[1].getType().is(CLOCK);
    }
    if (expr.getKind() == GT) {
        return expr[0].getType().is(CLOCK) && expr[1].getType().isIntegral();
    }
    return false;
}

// Builds a message from two keys with the type's text between them; callers pass the second key,
// with its own dollar sign, as use.
std::string expressionOfType(const expression_t &expr, const std::string &use) {
    return "$Expression_of_type " + expr.getType().toString() + " " + use;
}

} // namespace

void TypeChecker::visitState(state_t &state) {
    expression_t invariant = state.invariant;
    if (!invariant.empty() && checkExpression(invariant)) {
        if (!hasRateInvariantType(invariant)) {
            handleError(invariant, expressionOfType(invariant, "$cannot_be_used_as_an_invariant"));
        } else if (invariant.changesAnyVariable()) {
            handleError(invariant, "$Invariant_must_be_side-effect_free");
        } else {
            InvariantSplit result;
            // Runs only on an invariant that passed the type and side-effect checks; a refused one
            // stays in the state as it was.
            split(result, invariant, false);
            state.invariant = result.invariant;
            state.costRate = result.costRate;
            if (result.costRates > 1) {
                handleError(state.invariant, "$Only_one_cost_rate_is_allowed");
            }
            // A rate on any clock other than cost counts as a stopwatch, whatever its value.
            if (result.clockRate) {
                system->recordStopWatch();
            }
            if (result.strict) {
                system->recordStrictInvariant();
            }
        }
    }
    expression_t rate = state.exponentialRate;
    if (!rate.empty() && checkExpression(rate)) {
        // Integral, floating-point and FRACTION rates are all accepted, whatever the message says.
        if (!rate.getType().isIntegral() && rate.getKind() != FRACTION && !hasFloatType(rate)) {
            handleError(rate, "$Integer_expected");
        }
    }
}

// Moves syncStyle, which is shared by all edges and the IO declaration: 0 is undecided, 1 is
// input/output, 2 is CSP and -1 is a mix. For example, SYNC_QUE takes 0 to 1, and a later SYNC_CSP
// takes 1 to -1.
void TypeChecker::advanceSyncStyle(int32_t syncKind) {
    bool io = syncKind == SYNC_QUE || syncKind == SYNC_BANG;
    bool csp = syncKind == SYNC_CSP;
    switch (syncStyle) {
    case 0:
        syncStyle = io ? 1 : csp ? 2 : 0;
        break;
    case 1:
        syncStyle = csp ? -1 : 1;
        break;
    case 2:
        syncStyle = io ? -1 : 2;
        break;
    // A mix is final: no later synchronisation leaves -1.
    default:
        break;
    }
}

/// An edge that leaves a branch point is merged into each edge that enters it and keeps only its target,
/// select, update and weight: the entering edge's guard and synchronisation decide the transition, and
/// the merged edge needs a location to end in. A branch's own guard or synchronisation would be dropped
/// without a word, and a branch to another branch point would have no location to end in.
void TypeChecker::checkBranch(edge_t &edge) {
    if (edge.sourceBranchpoint == nullptr) {
        return;
    }
    const expression_t &guard = edge.guard;
    // A constant 1 counts as no guard. The kind is tested first, so the value is read from
    // constants only.
    if (!guard.empty() && !(guard.getKind() == CONSTANT && guard.getValue() == 1)) {
        handleError(guard, "$Guards_on_branches_are_not_supported");
    }
    if (!edge.sync.empty()) {
        handleError(edge.sync, "$Synchronisations_on_branches_are_not_supported");
    }
    if (edge.targetBranchpoint != nullptr) {
        // The weight is the branch's own label; the builder puts the constant 1 at the edge where none is
        // written.
        handleError(edge.probability, "$Branches_must_lead_to_a_location");
    }
}

void TypeChecker::visitEdge(edge_t &edge) {
    // A fault found here does not end the visit; the labels of a branch are still checked like
    // those of other edges.
    checkBranch(edge);
    frame_t select = edge.select;
    for (uint32_t i = 0; !select.empty() && i < select.getSize(); ++i) {
        checkType(select.getSymbol(static_cast<int32_t>(i)).getType());
    }

    // The guard is checked before the synchronisation, because the clock guard test further down
    // reads its type.
    expression_t guard = edge.guard;
    if (!guard.empty() && checkExpression(guard)) {
        if (guard.getType().isGuard()) {
            if (guard.changesAnyVariable()) {
                handleError(guard, "$Guard_must_be_side-effect_free");
            }
        } else {
            handleError(guard, expressionOfType(guard, "$cannot_be_used_as_a_guard"));
        }
        if (edge.controllable && hasStrictLowerBound(guard)) {
            system->recordStrictLowerBoundOnControllableEdges();
        }
    }

    expression_t sync = edge.sync;
    if (!sync.empty() && checkExpression(sync)) {
        type_t channel = sync[0].getType();
        int32_t syncKind = sync.getSync();
        if (channel.is(CHANNEL)) {
            if (sync.changesAnyVariable()) {
                handleError(sync, "$Synchronisation_must_be_side-effect_free");
            } else {
                // A guard that is not integral involves clocks: x >= 3 sets this, i == 2 over
                // integers does not.
                bool clockGuard = !guard.empty() && !guard.getType().isIntegral();
                if (channel.is(URGENT) && clockGuard) {
                    system->urgentClockGuard = true;
                    handleWarning(sync, "$Clock_guards_are_not_allowed_on_urgent_edges");
                } else if (channel.is(BROADCAST) && syncKind == SYNC_QUE && clockGuard) {
                    // Only the receiving side is recorded, and without a warning. A channel that
                    // is both urgent and broadcast takes the branch above instead.
                    system->broadcastReceiveClockGuard = true;
                }
            }
        } else {
            handleError(sync[0], "$Channel_expected");
        }
        // The mode advances even if the operand was no channel. Once it is -1, each further
        // synchronisation that passes its own check is reported as well.
        advanceSyncStyle(syncKind);
        if (syncStyle == -1) {
            handleError(sync, "$CSP_and_IO_synchronisations_cannot_be_mixed");
        }
        if (refinementChecks) {
            if (syncKind == SYNC_BANG) {
                if (edge.controllable) {
                    handleWarning(sync, "$Outputs_should_be_uncontrollable_for_refinement_checking");
                }
            } else if (syncKind == SYNC_QUE) {
                if (!edge.controllable) {
                    handleWarning(sync, "$Inputs_should_be_controllable_for_refinement_checking");
                }
            } else {
                handleWarning(sync, "$CSP_synchronisations_are_incompatible_with_refinement_checking");
            }
        }
    }

    checkAssignmentExpression(edge.assignment);

    expression_t probability = edge.probability;
    if (!probability.empty() && checkExpression(probability)) {
        if (probability.getType().isProbability()) {
            if (probability.changesAnyVariable()) {
                handleError(probability, "$Probability_must_be_side-effect_free");
            }
        } else {
            handleError(probability, expressionOfType(probability, "$cannot_be_used_as_a_probability"));
        }
    }
}

void TypeChecker::visitMessage(message_t &message) {
    expression_t label = message.label;
    if (label.empty() || !checkExpression(label)) {
        return;
    }
    // The first operand of the label is the channel, as in the synchronisation of an edge.
    if (!label[0].getType().is(CHANNEL)) {
        handleError(label[0], "$Channel_expected");
    } else if (label.changesAnyVariable()) {
        handleError(label, "$Message_must_be_side-effect_free");
    }
}

void TypeChecker::visitCondition(condition_t &condition) {
    expression_t label = condition.label;
    if (label.empty() || !checkExpression(label)) {
        return;
    }
    // Conditions obey the same rule as edge guards, so clock relations are allowed.
    if (label.getType().isGuard()) {
        if (label.changesAnyVariable()) {
            handleError(label, "$Condition_must_be_side-effect_free");
        }
    } else {
        handleError(label, expressionOfType(label, "$cannot_be_used_as_a_condition"));
    }
}

void TypeChecker::visitUpdate(update_t &update) {
    if (!update.label.empty()) {
        // The result is dropped, since the check reports its own errors and nothing further here
        // depends on it.
        checkAssignmentExpression(update.label);
    }
}

} // namespace ZEDA
