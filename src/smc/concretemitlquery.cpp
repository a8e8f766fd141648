#include "smc/concretemitlquery.h"

#include "pipeline/propertykeys.h"

ConcreteMitlQuery::~ConcreteMitlQuery() = default;

void ConcreteMitlQuery::setProperty(const int *key, const void *value) {
    if (key == pipeline::key::EXPRESSION) {
        current = dynamic_cast<MitlExpr *>(static_cast<Expression *>(const_cast<void *>(value)));
    }
}

void ConcreteMitlQuery::setFlags(bool *decided, bool *satisfied, double *delay) {
    this->decided = decided;
    this->satisfied = satisfied;
    this->delay = delay;
}

void ConcreteMitlQuery::startRun(const base::Pointer<MitlExpr> &formula, const ConcreteState &state) {
    current = formula;
    largest = formula;
    previous = std::make_unique<ConcreteState>(state);
}

bool ConcreteMitlQuery::tryPut(ConcreteState *state) {
    current = alterator.progress(current, previous.get(), *delay);
    if (!largestSet || current->getDepth() >= largest->getDepth()) {
        largest = current;
        largestSet = true;
    }
    if (current->isTrue()) {
        *satisfied = true;
        *decided = true;
    } else if (current->isFalse()) {
        *satisfied = false;
        *decided = true;
    }
    previous = std::make_unique<ConcreteState>(*state);
    return *satisfied;
}
