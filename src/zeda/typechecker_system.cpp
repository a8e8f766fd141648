// Checks of the system section: IO declarations, progress measures, gantt charts, channel priorities.

#include "zeda/kinds.h"
#include "zeda/typechecker.h"

using namespace ZEDA::Constants;

namespace ZEDA {

// Accepts a channel or an array of channels at any depth, so for a two-dimensional array c the
// forms c, c[1] and c[1][0] all pass. It reads the type of expr without computing it, so callers
// run checkExpression first.
void TypeChecker::checkChannelReference(expression_t expr) {
    type_t type = expr.getType();
    while (type.is(ARRAY)) {
        type = type.getSub();
    }
    if (!type.is(CHANNEL)) {
        handleError(expr, "$Channel_expected");
    }
    // Walks the subscripts from the last to the first: for c[i][j] it takes j, then i, and stops
    // at c, which is no ARRAY node.
    for (expression_t x = expr; !x.empty() && x.getKind() == ARRAY; x = x[0]) {
        expression_t index = x[1];
        if (!isCompileTimeComputable(index)) {
            handleError(index, "$Must_be_computable_at_compile_time");
        } else if (expr.changesAnyVariable()) {
            handleError(index, "$Index_must_be_side-effect_free");
        }
    }
}

void TypeChecker::visitIODecl(iodecl_t &iodecl) {
    for (expression_t &argument : iodecl.arguments) {
        if (argument.empty() || !checkExpression(argument)) {
            continue;
        }
        // The chain reports at most one fault per argument, and the type is judged first.
        if (!argument.getType().is(INT)) {
            handleError(argument, "$Integer_expected");
        } else if (!isCompileTimeComputable(argument)) {
            handleError(argument, "$Must_be_computable_at_compile_time");
        } else if (argument.changesAnyVariable()) {
            handleError(argument, "$Index_must_be_side-effect_free");
        }
    }

    // The declaration's lists move the mode as their synchronisations on edges would.
    if (!iodecl.inputs.empty() || !iodecl.outputs.empty()) {
        // One SYNC_BANG serves both lists, since advanceSyncStyle treats SYNC_QUE and SYNC_BANG
        // alike. If a csp list follows, a mode of 0 becomes 1 here and -1 below.
        advanceSyncStyle(SYNC_BANG);
    }
    if (!iodecl.csp.empty()) {
        advanceSyncStyle(SYNC_CSP);
    }
    if (syncStyle == -1) {
        system->addError(position_t(), "$CSP_and_IO_synchronisations_cannot_be_mixed");
    }
    // Stored only after both steps above, so a conflict is passed on as -1 too.
    system->syncMode = syncStyle;

    for (auto *list : {&iodecl.inputs, &iodecl.outputs}) {
        for (expression_t &channel : *list) {
            if (!channel.empty() && checkExpression(channel)) {
                checkChannelReference(channel);
            }
        }
    }
}

void TypeChecker::visitProgressMeasure(progress_t &progress) {
    // An expression that failed its own check is not judged again. The sweep-line store evaluates both
    // on the states it keeps, so one that writes a variable would change the states searched.
    auto check = [this](expression_t expr, const char *notIntegral) {
        if (expr.empty() || !checkExpression(expr)) {
            return;
        }
        // The guard must be integral just like the measure, so a clock relation such as x < 5 is
        // refused in either place.
        if (!expr.getType().isIntegral()) {
            handleError(expr, notIntegral);
        } else if (expr.changesAnyVariable()) {
            handleError(expr, "$Expression_must_be_side-effect_free");
        }
    };
    check(progress.guard, "$Progress_guard_must_evaluate_to_a_boolean");
    check(progress.measure, "$Progress_measure_must_evaluate_to_a_value");
}

void TypeChecker::visitGanttChart(gantt_t &gantt) {
    // An empty frame is ruled out before its size is asked for, so a chart without parameters goes
    // straight on to its entries.
    for (uint32_t i = 0; !gantt.parameters.empty() && i < gantt.parameters.getSize(); ++i) {
        checkType(gantt.parameters.getSymbol(static_cast<int32_t>(i)).getType());
    }
    for (ganttmap_t &entry : gantt.entries) {
        for (uint32_t i = 0; !entry.parameters.empty() && i < entry.parameters.getSize(); ++i) {
            checkType(entry.parameters.getSymbol(static_cast<int32_t>(i)).getType());
        }
        // The predicate may be any constraint, clock relations included, while the mapping below
        // must be integral.
        if (!entry.predicate.empty() && checkExpression(entry.predicate) &&
            !entry.predicate.getType().isConstraint()) {
            handleError(entry.predicate, "$Boolean_expected");
        }
        if (!entry.mapping.empty() && checkExpression(entry.mapping) &&
            !entry.mapping.getType().isIntegral()) {
            handleError(entry.mapping, "$Integer_expected");
        }
    }
}

void TypeChecker::visitSystemAfter(TimedAutomataSystem *checked) {
    for (chan_priority_t &line : checked->getChanPriorities()) {
        auto check = [this](expression_t channel) {
            // An empty entry stands for the default priority.
            if (!channel.empty() && checkExpression(channel)) {
                checkChannelReference(channel);
            }
        };
        check(line.head);
        // Only the second half of a tail entry is a channel reference; it gets the same check as
        // the head.
        for (auto &entry : line.tail) {
            check(entry.second);
        }
    }
}

} // namespace ZEDA
