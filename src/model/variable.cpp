/*
 * Gives each kind of model variable its own way to read, write and print a value, whether that
 * value sits in a state's arrays, in the variable object or in the clocks. The base class builds
 * evaluate, increment, initialise and valueText on the virtual getValue and setValue, so an
 * integer kind mostly supplies just those two and print. Assignments answer false for a refused
 * value and leave the old one in place. Kinds holding doubles add getDouble and setDouble, and
 * their integer access converts through these or the stored double.
 */
#include "model/variable.h"

#include "base/exceptions.h"
#include "model/location.h"
#include "model/state.h"

#include <charconv>
#include <cstring>
#include <ostream>

// ---------------------------------------------------------------------------------------------------
// Variable

Variable::Variable(bool constness, int32_t initial, int32_t lower, int32_t upper, const std::string &name)
    : index(0), constness(constness), initial(initial), lower(lower), upper(upper), name(name) {}

void Variable::accept(ExpressionVisitor &) {}

int32_t Variable::evaluate(PublicState *state) {
    return getValue(state);
}

int32_t Variable::getValue(PublicState *) const {
    return initial;
}

// Reached by kinds that keep this default, such as LocationVariable and ConstantVariable. It
// throws instead of returning false because false already means that an assignable variable
// refused the value.
bool Variable::setValue(PublicState *, int32_t) {
    throw Bug("Variable::setValue() should never be called.");
}

bool Variable::increment(PublicState *state, int32_t delta) {
    // Wraps as the byte code's plus does, so x += 1 and x = x + 1 agree at the int32 bounds.
    const uint32_t sum = static_cast<uint32_t>(getValue(state)) + static_cast<uint32_t>(delta);
    // The virtual setValue still applies the kind's own range after the wrap. A StateVariable with
    // range 0 to 10 that holds 10 gives the sum 11, so the call returns false and 10 stays.
    return setValue(state, static_cast<int32_t>(sum));
}

std::string Variable::getName() const {
    return name;
}

void Variable::print(std::ostream &os) const {
    os << index << ":unknown\n";
}

// Every int32 has an exact double, so nothing is rounded here.
double Variable::getDouble(PublicState *state) const {
    return double(getValue(state));
}

// Callers should test holdsDouble first; integer kinds end up here and throw.
void Variable::setDouble(PublicState *, double) {
    throw Bug("Variable::setDouble() should never be called.");
}

// Works through setValue, so it must not be called on a kind without assignment: a
// ConstantVariable or LocationVariable would raise Bug. For a clock it resets the clock to 0.
void Variable::initialise(PublicState *state) {
    setValue(state, initial);
}

std::string Variable::valueText(PublicState *state) const {
    return std::to_string(getValue(state));
}

std::ostream &operator<<(std::ostream &os, const Variable &variable) {
    variable.print(os);
    return os;
}

// ---------------------------------------------------------------------------------------------------
// StateVariable, MetaVariable

StateVariable::StateVariable(int32_t initial, int32_t lower, int32_t upper, const std::string &name,
                             size_t arrayIndex)
    : Variable(false, initial, lower, upper, name), arrayIndex(arrayIndex) {}

int32_t StateVariable::getValue(PublicState *state) const {
    // The const form: under a ModestState the value from before the transition.
    return static_cast<const PublicState *>(state)->getVariables()[arrayIndex];
}

bool StateVariable::setValue(PublicState *state, int32_t value) {
    // Both bounds are allowed values. The test comes before the writable array is requested, so a
    // refused value leaves the state untouched.
    if (value < lower || value > upper) {
        return false;
    }
    state->getVariables()[arrayIndex] = value;
    return true;
}

void StateVariable::print(std::ostream &os) const {
    // Index 3, range 0 to 10, initial value 2, word 7 and name x print as 3:var:0:10:2:7:x, with
    // no line end.
    os << index << ":var:" << lower << ":" << upper << ":" << initial << ":" << arrayIndex << ":" << name;
}

MetaVariable::MetaVariable(int32_t initial, int32_t lower, int32_t upper, const std::string &name,
                           size_t arrayIndex)
    : Variable(false, initial, lower, upper, name), arrayIndex(arrayIndex) {}

int32_t MetaVariable::getValue(PublicState *state) const {
    return state->getMetaVariables()[arrayIndex];
}

bool MetaVariable::setValue(PublicState *state, int32_t value) {
    if (value < lower || value > upper) {
        return false;
    }
    state->getMetaVariables()[arrayIndex] = value;
    return true;
}

void MetaVariable::print(std::ostream &os) const {
    os << index << ":meta:" << lower << ":" << upper << ":" << initial << ":" << arrayIndex << ":" << name;
}

// ---------------------------------------------------------------------------------------------------
// Bit variables

StateBitVariable::StateBitVariable(const std::string &name, unsigned bit, int32_t initial, size_t wordIndex)
    : Variable(false, initial, 0, 1, name), mask(uint32_t(1) << (bit & 31)), wordIndex(wordIndex) {}

int32_t StateBitVariable::getValue(PublicState *state) const {
    // The writable form: a bit written earlier in the same transition is seen.
    return (uint32_t(state->getVariables()[wordIndex]) & mask) != 0 ? 1 : 0;
}

// Any nonzero value sets the bit, so incrementing a bit that is already 1 computes 2 and leaves it
// at 1.
bool StateBitVariable::setValue(PublicState *state, int32_t value) {
    int32_t &word = state->getVariables()[wordIndex];
    // Only the masked bit changes, which keeps the other variables packed in the word. With mask
    // 8, setting turns 5 into 13 and clearing turns 13 back into 5. The unsigned casts keep this
    // plain bit arithmetic for bit 31 too.
    word = static_cast<int32_t>(value != 0 ? uint32_t(word) | mask : uint32_t(word) & ~mask);
    return true;
}

void StateBitVariable::print(std::ostream &os) const {
    // The word index is printed but not the bit, so two variables sharing a word differ in this
    // line by index and name.
    os << index << ":var:" << 0 << ":" << 1 << ":" << initial << ":" << wordIndex << ":" << name;
}

MetaBitVariable::MetaBitVariable(const std::string &name, unsigned bit, int32_t initial, size_t wordIndex)
    : Variable(false, initial, 0, 1, name), mask(uint32_t(1) << (bit & 31)), wordIndex(wordIndex) {}

int32_t MetaBitVariable::getValue(PublicState *state) const {
    return (uint32_t(state->getMetaVariables()[wordIndex]) & mask) != 0 ? 1 : 0;
}

bool MetaBitVariable::setValue(PublicState *state, int32_t value) {
    int32_t &word = state->getMetaVariables()[wordIndex];
    word = static_cast<int32_t>(value != 0 ? uint32_t(word) | mask : uint32_t(word) & ~mask);
    return true;
}

void MetaBitVariable::print(std::ostream &os) const {
    os << index << ":meta:" << 0 << ":" << 1 << ":" << initial << ":" << wordIndex << ":" << name;
}

// ---------------------------------------------------------------------------------------------------
// Double variables

namespace {

// The limits are exclusive and one beyond the int32 range, so 2147483647.9 still gives 2147483647
// and -2.75 gives -2. NaN fails both comparisons and gives 0. Converting without this test would
// be undefined for values outside the range.
int32_t truncated(double value) {
    return value > -2147483649.0 && value < 2147483648.0 ? int32_t(value) : 0;
}

} // namespace

std::string formatDoubleValue(double value) {
    char text[64];
    const std::to_chars_result r = std::to_chars(text, text + sizeof text, value);
    // to_chars writes no terminating zero, so the string must end at r.ptr. The shortest form of a
    // double fits easily in 64 characters.
    return std::string(text, r.ptr);
}

DoubleStateVariable::DoubleStateVariable(const std::string &name, double initial, size_t arrayIndex,
                                         bool meta)
    : Variable(false, truncated(initial), INT32_MIN, INT32_MAX, name), initialDouble(initial),
      arrayIndex(arrayIndex), meta(meta) {}

int32_t DoubleStateVariable::getValue(PublicState *state) const {
    return truncated(getDouble(state));
}

bool DoubleStateVariable::setValue(PublicState *state, int32_t value) {
    setDouble(state, double(value));
    return true;
}

double DoubleStateVariable::getDouble(PublicState *state) const {
    // The const form for state words, as StateVariable reads.
    const int32_t *words =
        meta ? state->getMetaVariables() : static_cast<const PublicState *>(state)->getVariables();
    double value;
    // The double covers words arrayIndex and arrayIndex + 1. Copying bytes avoids the alignment
    // and aliasing trouble of reading an int32_t array through a double pointer.
    std::memcpy(&value, words + arrayIndex, sizeof value);
    return value;
}

void DoubleStateVariable::setDouble(PublicState *state, double value) {
    // Minus zero compares equal to 0.0, so this branch catches it and drops its sign bit before
    // the bytes are stored.
    if (value == 0.0) {
        value = 0.0; // one bit pattern for both zeros
    }
    int32_t *words = meta ? state->getMetaVariables() : state->getVariables();
    std::memcpy(words + arrayIndex, &value, sizeof value);
}

// The base version would go through the truncated integer and start a variable declared as 0.5 at
// 0.
void DoubleStateVariable::initialise(PublicState *state) {
    setDouble(state, initialDouble);
}

std::string DoubleStateVariable::valueText(PublicState *state) const {
    return formatDoubleValue(getDouble(state));
}

void DoubleStateVariable::print(std::ostream &os) const {
    os << index << (meta ? ":metadouble:" : ":double:") << formatDoubleValue(initialDouble) << ":"
       << arrayIndex << ":" << name;
}

DoubleStaticVariable::DoubleStaticVariable(const std::string &name, double value, bool constness)
    : Variable(constness, truncated(value), INT32_MIN, INT32_MAX, name), value(value) {}

int32_t DoubleStaticVariable::getValue(PublicState *) const {
    return truncated(value);
}

bool DoubleStaticVariable::setValue(PublicState *, int32_t newValue) {
    value = double(newValue);
    return true;
}

double DoubleStaticVariable::getDouble(PublicState *) const {
    return value;
}

// The zero sign is kept here, unlike in DoubleStateVariable, since this value is not part of a
// state's words.
void DoubleStaticVariable::setDouble(PublicState *, double newValue) {
    value = newValue;
}

std::string DoubleStaticVariable::valueText(PublicState *) const {
    return formatDoubleValue(value);
}

void DoubleStaticVariable::print(std::ostream &os) const {
    os << index << (constness ? ":constdouble:" : ":staticdouble:") << formatDoubleValue(value) << ":"
       << name;
}

// ---------------------------------------------------------------------------------------------------
// StaticVariable

StaticVariable::StaticVariable(int32_t lower, int32_t upper, const std::string &name)
    : Variable(false, lower, lower, upper, name), value(lower) {}

int32_t StaticVariable::getValue(PublicState *) const {
    return value;
}

// The value starts at lower and changes only here, so it stays within the range. It belongs to the
// object and is therefore shared by all states.
bool StaticVariable::setValue(PublicState *, int32_t newValue) {
    if (newValue < lower || newValue > upper) {
        return false;
    }
    value = newValue;
    return true;
}

void StaticVariable::print(std::ostream &os) const {
    os << index << ":static:" << lower << ":" << upper << ":" << name;
}

// ---------------------------------------------------------------------------------------------------
// ClockVariable

namespace {
// The largest bound a zone holds: raw 2v+1 must stay finite.
constexpr int32_t MAX_CLOCK_VALUE = 1073741822;
} // namespace

ClockVariable::ClockVariable(const std::string &name, int32_t clock)
    : Variable(true, 0, 0, 0x3fffffff, name), clock(clock) {}

// Gives the clock's number, not its time. That number never changes, which fits the constness flag
// passed to the base even though setValue can reset the clock.
int32_t ClockVariable::getValue(PublicState *) const {
    return clock;
}

bool ClockVariable::setValue(PublicState *state, int32_t value) {
    // The limit is one below the upper bound given to the base, 0x3fffffff. At the limit, 2v+1 is
    // 2147483645.
    if (value < 0 || value > MAX_CLOCK_VALUE) {
        return false;
    }
    state->reset(static_cast<unsigned>(clock), value);
    return true;
}

void ClockVariable::print(std::ostream &os) const {
    os << index << ":clock:" << clock << ":" << getName();
}

// ---------------------------------------------------------------------------------------------------
// LocationVariable, ConstantVariable, IncrementVariable

LocationVariable::LocationVariable(const std::string &name, size_t processIndex, Location *location)
    : Variable(false, 0, 0, 1, name), processIndex(processIndex), location(location) {}

int32_t LocationVariable::getValue(PublicState *state) const {
    // Compares pointers, so location must be the very object the state refers to, not an equal
    // copy.
    return state->getLocation(static_cast<unsigned>(processIndex)) == location ? 1 : 0;
}

void LocationVariable::print(std::ostream &os) const {
    os << index << ":location:";
    // Urgent is tested first and wins if both flags are set. A null or ordinary location leaves
    // the field empty, as in 4:location::name.
    if (location != nullptr && location->isUrgent()) {
        os << "urgent";
    } else if (location != nullptr && location->isCommitted()) {
        os << "committed";
    }
    os << ":" << name;
}

ConstantVariable::ConstantVariable(int32_t value) : Variable(true, value, value, value, std::string()) {}

int32_t ConstantVariable::getValue(PublicState *) const {
    return initial;
}

void ConstantVariable::print(std::ostream &os) const {
    os << index << ":const:" << initial;
}

void IncrementVariable::accept(ExpressionVisitor &) {}

int32_t IncrementVariable::evaluate(PublicState *state) {
    // The variable must be non-null, assignable and still alive. At its upper bound a
    // range-checked variable refuses the step and keeps its value, and the expression still gives
    // 0.
    variable->increment(state, 1);
    return 0;
}
