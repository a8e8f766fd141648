#pragma once
// Implemented in model/variable.cpp.
//
// The model variables. Evaluating a variable reads it; the interpreter assigns it through setValue.
// Where the value lives (integer array, meta array, a packed bit, the object itself, the clocks, or
// nowhere) is the kind's business.

#include "model/expression.h"

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>

class Location;

/// Base of the variables: a leaf expression with a name, an index in the system's variable table
/// (set by System::registerVariable), a constness flag, an initial value and an inclusive range.
class Variable : public TrivialExpression {
public:
    /// Leaves: no visitor enters a variable.
    void accept(ExpressionVisitor &visitor) override;
    /// getValue.
    int32_t evaluate(PublicState *state) override;
    bool isConstant() const override { return constness; }

    virtual int32_t getValue(PublicState *state) const;
    /// False (nothing written) for a value the variable cannot take. Raises Bug "Variable::setValue()
    /// should never be called." for kinds that cannot be assigned.
    virtual bool setValue(PublicState *state, int32_t value);
    /// setValue (state, getValue (state) + delta).
    virtual bool increment(PublicState *state, int32_t delta);
    virtual std::string getName() const;
    /// The dump line; only this default ends with a line end.
    virtual void print(std::ostream &os) const;
    /// The value as a double: int variables convert, double variables give theirs.
    virtual double getDouble(PublicState *state) const;
    /// Raises Bug for every kind but the double variables.
    virtual void setDouble(PublicState *state, double value);
    /// Whether the value is a double (getDouble and setDouble are its own).
    virtual bool holdsDouble() const { return false; }
    /// Writes the initial value into the state.
    virtual void initialise(PublicState *state);
    /// The value as traces print it.
    virtual std::string valueText(PublicState *state) const;

    size_t getIndex() const { return index; }
    void setIndex(size_t value) { index = value; }
    int32_t getInitialValue() const { return initial; }
    int32_t getLowerBound() const { return lower; }
    int32_t getUpperBound() const { return upper; }

protected:
    Variable(bool constness, int32_t initial, int32_t lower, int32_t upper, const std::string &name);

    uint64_t index;
    bool constness;
    int32_t initial;
    int32_t lower;
    int32_t upper;
    std::string name;
};

std::ostream &operator<<(std::ostream &os, const Variable &variable);

/// A word of the state's integer array; reads through the const form of getVariables (so a ModestState
/// gives the value from before the transition), writes through the writable form.
class StateVariable : public Variable {
public:
    StateVariable(int32_t initial, int32_t lower, int32_t upper, const std::string &name, size_t arrayIndex);
    int32_t getValue(PublicState *state) const override;
    bool setValue(PublicState *state, int32_t value) override;
    void print(std::ostream &os) const override;
    size_t getArrayIndex() const { return arrayIndex; }

private:
    uint64_t arrayIndex;
};

/// A word of the state's meta array.
class MetaVariable : public Variable {
public:
    MetaVariable(int32_t initial, int32_t lower, int32_t upper, const std::string &name, size_t arrayIndex);
    int32_t getValue(PublicState *state) const override;
    bool setValue(PublicState *state, int32_t value) override;
    void print(std::ostream &os) const override;
    size_t getArrayIndex() const { return arrayIndex; }

private:
    uint64_t arrayIndex;
};

/// One bit of a word of the integer array, read and written through the writable form. Never fails.
class StateBitVariable : public Variable {
public:
    StateBitVariable(const std::string &name, unsigned bit, int32_t initial, size_t wordIndex);
    int32_t getValue(PublicState *state) const override;
    bool setValue(PublicState *state, int32_t value) override;
    void print(std::ostream &os) const override;
    uint32_t getMask() const { return mask; }
    size_t getWordIndex() const { return wordIndex; }

private:
    uint32_t mask;
    uint64_t wordIndex;
};

/// One bit of a word of the meta array. Never fails.
class MetaBitVariable : public Variable {
public:
    MetaBitVariable(const std::string &name, unsigned bit, int32_t initial, size_t wordIndex);
    int32_t getValue(PublicState *state) const override;
    bool setValue(PublicState *state, int32_t value) override;
    void print(std::ostream &os) const override;
    uint32_t getMask() const { return mask; }
    size_t getWordIndex() const { return wordIndex; }

private:
    uint32_t mask;
    uint64_t wordIndex;
};

/// A value held in the variable itself, outside every state; starts at the lower bound.
class StaticVariable : public Variable {
public:
    StaticVariable(int32_t lower, int32_t upper, const std::string &name);
    int32_t getValue(PublicState *state) const override;
    bool setValue(PublicState *state, int32_t value) override;
    void print(std::ostream &os) const override;
    int32_t getStoredValue() const { return value; }

private:
    int32_t value;
};

/// A clock: its value is its clock number; setValue resets the clock in the state.
class ClockVariable : public Variable {
public:
    ClockVariable(const std::string &name, int32_t clock);
    int32_t getValue(PublicState *state) const override;
    /// False for a negative value or one above 1073741822, the largest bound a zone holds.
    bool setValue(PublicState *state, int32_t value) override;
    void print(std::ostream &os) const override;
    int32_t getClockNumber() const { return clock; }

private:
    int32_t clock;
};

/// 1 when its process is in its location, else 0. Cannot be assigned.
class LocationVariable : public Variable {
public:
    LocationVariable(const std::string &name, size_t processIndex, Location *location);
    int32_t getValue(PublicState *state) const override;
    void print(std::ostream &os) const override;
    size_t getProcessIndex() const { return processIndex; }
    Location *getLocation() const { return location; }

private:
    uint64_t processIndex;
    Location *location;
};

/// A double variable (newer dialect). The value lives in two words of the state's integer array (or, for
/// meta variables, the meta array) in the double's own bit pattern, so that equal values compare and hash
/// alike; minus zero is stored as zero. Only models that declare doubles have such words. getValue gives
/// the value truncated towards zero (0 outside the int range); setValue stores an int's value.
class DoubleStateVariable : public Variable {
public:
    DoubleStateVariable(const std::string &name, double initial, size_t arrayIndex, bool meta);
    int32_t getValue(PublicState *state) const override;
    bool setValue(PublicState *state, int32_t value) override;
    double getDouble(PublicState *state) const override;
    void setDouble(PublicState *state, double value) override;
    bool holdsDouble() const override { return true; }
    void initialise(PublicState *state) override;
    std::string valueText(PublicState *state) const override;
    void print(std::ostream &os) const override;
    size_t getArrayIndex() const { return arrayIndex; }
    bool isMeta() const { return meta; }

private:
    double initialDouble;
    uint64_t arrayIndex;
    bool meta;
};

/// A double outside every state: a function's parameter, local or return cell, or a constant (never
/// written after the compiler set it).
class DoubleStaticVariable : public Variable {
public:
    DoubleStaticVariable(const std::string &name, double value, bool constness);
    int32_t getValue(PublicState *state) const override;
    bool setValue(PublicState *state, int32_t value) override;
    double getDouble(PublicState *state) const override;
    void setDouble(PublicState *state, double value) override;
    bool holdsDouble() const override { return true; }
    std::string valueText(PublicState *state) const override;
    void print(std::ostream &os) const override;

private:
    double value;
};

/// The text of a double in traces and dumps: the shortest decimal that reads back as the same double.
std::string formatDoubleValue(double value);

/// A constant with an empty name. Cannot be assigned.
class ConstantVariable : public Variable {
public:
    explicit ConstantVariable(int32_t value);
    int32_t getValue(PublicState *state) const override;
    void print(std::ostream &os) const override;
};

/// Adds 1 to a variable on every evaluation (result ignored) and gives 0. The variable is not owned.
class IncrementVariable : public TrivialExpression {
public:
    explicit IncrementVariable(Variable *variable) : variable(variable) {}
    void accept(ExpressionVisitor &visitor) override;
    int32_t evaluate(PublicState *state) override;
    Variable *getVariable() const { return variable; }

private:
    Variable *variable;
};
