#include "base/exceptions.h"
#include "checker/modelchecker.h"
#include "compiler/clockreference.h"
#include "compiler/rangeanalysis.h"
#include "model/mitl.h"
#include "search/deadlock.h"
#include "zeda/kinds.h"

using ZEDA::expression_t;
namespace Constants = ZEDA::Constants;

namespace {

bool isClock(const expression_t &expr) {
    return expr.getType().is(Constants::CLOCK);
}

const int32_t NO_UPPER_BOUND = 2147483646;
const int32_t BOX_OPERATOR = 75;

} // namespace

void ModelChecker::compileJob(AbstractJob *job) {
    if (!compiler) {
        throw Bug("A property was compiled without a compiled model");
    }
    const base::Pointer<Expression> deadlock = new DeadlockExpr(&filters, compiledSystem.get());
    job->clearResults();
    compiler->takePropertyNeeds();
    const expression_t &f = job->formula;

    auto formula = [&](const expression_t &expr) { return compiler->compileFormula(expr, deadlock); };
    // A run bound: a step count (kind 0) or a time (kind 1) written as a constant, or a bound on a
    // clock (kind 2) whose compiled expression becomes the job's next entry.
    auto bound = [&](const expression_t &kind, int32_t value, int32_t &boundKind, int32_t &boundValue) {
        if (kind.getKind() == Constants::CONSTANT) {
            const int32_t c = kind.getValue();
            if ((c != 0 && value < 1) || (c == 0 && value < 0)) {
                throw SystemException("$Invalid_bound_value");
            }
            boundKind = c != 0 ? 1 : 0;
            boundValue = value;
        } else {
            boundKind = 2;
            boundValue = value;
            job->addExpression(kind, compiler->compileExpression(kind));
        }
    };

    switch (job->getType()) {
    case AG_PROPERTY:
    case AF_PROPERTY:
    case AG_ROBUST_PROPERTY:
        job->addExpression(f[0], formula(f[0])->negate());
        break;
    case EF_PROPERTY:
    case EG_PROPERTY:
    case EF_ROBUST_PROPERTY:
        job->addExpression(f[0], formula(f[0]));
        break;
    case LEADSTO_PROPERTY:
        job->addExpression(f[0], formula(f[0]));
        job->addExpression(f[1], formula(f[1])->negate());
        break;
    case PROBA_BOX_TEST:
    case PROBA_DIAMOND_TEST:
    case PROBA_BOX:
    case PROBA_DIAMOND: {
        const bool test = job->getType() == PROBA_BOX_TEST || job->getType() == PROBA_DIAMOND_TEST;
        const bool box = job->getType() == PROBA_BOX_TEST || job->getType() == PROBA_BOX;
        const expression_t &path = f[test ? 2 : 3];
        base::Pointer<Expression> compiled = formula(path);
        job->addExpression(path, box ? compiled->negate() : compiled);
        job->resultValue = test ? f[3].getDoubleValue() : -1.0;
        int32_t runBound;
        if (test) {
            runBound = compiler->evaluateConstant(f[1]);
        } else {
            job->addExpression(f[1], formula(f[1])->negate());
            runBound = compiler->evaluateConstant(f[2]);
            if (f.getSize() > 4) {
                job->runs = compiler->evaluateConstant(f[4]);
                if (job->runs < 1) {
                    throw SystemException("$Invalid_run_value");
                }
            }
        }
        bound(f[0], runBound, job->boundKind, job->boundValue);
        break;
    }
    case PROBA_COMPARE: {
        // Each side is compiled as an estimation's formula, so that the delay stage watches its clock
        // conditions and each side is the same random variable as the estimation of that side.
        job->firstOperator = f[2].getValue();
        base::Pointer<Expression> first = formula(f[3]);
        job->addExpression(f[3], job->firstOperator == BOX_OPERATOR ? first->negate() : first);
        job->secondOperator = f[6].getValue();
        base::Pointer<Expression> second = formula(f[7]);
        job->addExpression(f[7], job->secondOperator == BOX_OPERATOR ? second->negate() : second);
        bound(f[0], compiler->evaluateConstant(f[1]), job->boundKind, job->boundValue);
        bound(f[4], compiler->evaluateConstant(f[5]), job->secondBoundKind, job->secondBoundValue);
        break;
    }
    case PROBA_EXPECTED: {
        job->runs = compiler->evaluateConstant(f[2]);
        if (job->runs < 1) {
            throw SystemException("$Invalid_run_value");
        }
        // A clock's sample is its value, found by its index; a double expression, and a clock shifted by
        // an integer (x + 1, which is clock-typed but names no clock), leaves its value on the double
        // stack.
        job->sampled = isClockReference(f[3])        ? SampleKind::CLOCK
                       : f[3].getType().isIntegral() ? SampleKind::INTEGER
                                                     : SampleKind::REAL;
        switch (job->sampled) {
        case SampleKind::INTEGER:
            job->addExpression(f[3], formula(f[3]));
            break;
        case SampleKind::CLOCK:
            job->addExpression(f[3], compiler->compileExpression(f[3]));
            break;
        case SampleKind::REAL:
            job->addExpression(f[3], compiler->compileExpression(f[3], true));
            break;
        }
        job->maximise = compiler->evaluateConstant(f[4]);
        bound(f[0], compiler->evaluateConstant(f[1]), job->boundKind, job->boundValue);
        break;
    }
    case SIMULATE_PROPERTY:
    case SIMULATE_FILTER_PROPERTY: {
        job->simulationRuns = f[0].getValue();
        bound(f[1], compiler->evaluateConstant(f[2]), job->boundKind, job->boundValue);
        uint32_t n = f.getSize();
        if (job->getType() == SIMULATE_FILTER_PROPERTY) {
            n -= 2;
            job->acceptCondition = compiler->compileFormula(f[n], nullptr);
            job->hasAcceptCondition = true;
            job->acceptedRuns = f[n + 1].getValue();
        }
        compiledSystem->setNonLinear(false);
        for (uint32_t i = 3; i < n; ++i) {
            SimulationData &data = job->simulationData.emplace_back();
            data.name = f[i].toString();
            data.clock = isClock(f[i]);
            data.expression = compiler->compileExpression(f[i], true);
        }
        compiledSystem->setFloatObservation(compiledSystem->getNonLinear());
        break;
    }
    case SUP_PROPERTY:
    case INF_PROPERTY: {
        job->addExpression(f[0], compiler->compileFormula(f[0], nullptr));
        const expression_t &list = f[1];
        delete supFeedback;
        supFeedback = nullptr;
        supFeedback = new std::vector<SupFeedback>(list.getSize(), SupFeedback{0, 0, 0});
        for (uint32_t j = 0; j < list.getSize(); ++j) {
            SupFeedback &record = (*supFeedback)[j];
            if (isClock(list[j])) {
                record = {1, NO_UPPER_BOUND, 0, true};
                job->addExpression(list[j], job->getType() == SUP_PROPERTY
                                                ? compiler->compileSupExpression(list[j])
                                                : compiler->compileInfExpression(list[j]));
            } else {
                const ZEDA::range_t range = compiler->getAnalyser()->getRange(list[j]);
                record = {range.lower, range.upper, 0};
                job->addExpression(list[j], compiler->compileExpression(list[j]));
            }
        }
        break;
    }
    case MITL_PROPERTY:
        job->addExpression(f[0], compiler->compileMitlFormula(f[0]));
        break;
    default:
        throw Bug("Invalid property type");
    }
    const Compiler::ConcreteNeeds needs = compiler->takePropertyNeeds();
    job->readsClockValues = needs.clockValues;
    job->drawsRandomValues = needs.randomDraws;
    switch (job->getType()) {
    case PROBA_BOX_TEST:
    case PROBA_DIAMOND_TEST:
    case PROBA_BOX:
    case PROBA_DIAMOND:
    case PROBA_COMPARE:
    case PROBA_EXPECTED:
    case MITL_PROPERTY:
        // A condition on clock values that is no clock constraint (x > 2.5, x + y > 7, x * x > 10) may
        // start to hold in the middle of a delay, where the delay stage finds no moment for it: the
        // runs go in the small steps of hybrid dynamics, which see it.
        compiledSystem->setFloatObservation(needs.clockValues);
        break;
    default:
        break;
    }
}
