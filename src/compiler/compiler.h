#pragma once

// The model compiler: turns a type-checked timed-automata system into the executable System.

#include "base/object.h"
#include "base/pointer.h"
#include "base/position.h"
#include "compiler/bytecode.h"
#include "compiler/rangeanalysis.h"
#include "compiler/scalarinfo.h"
#include "zeda/statementvisitor.h"
#include "zeda/system.h"

#include <cstdint>
#include <deque>
#include <iosfwd>
#include <map>
#include <set>
#include <string>
#include <vector>

class Edge;
class Expression;
class Location;
class MitlExpr;
class Process;
class Program;
class Symbol;
class System;
class Variable;

/// Compiles one parsed model into a System whose guards, invariants, updates and user functions are
/// byte code of one Program, and afterwards compiles property parts against the same scopes. compile()
/// is called once; the other public compile operations only after it. The parsed system must outlive
/// the compiler. Model errors are CompileErrors at their source position; internal faults are Bugs.
class Compiler : public base::Object, public ZEDA::StatementVisitor {
public:
    /// One initial value of the symbol being declared and where it came from.
    struct Initialiser {
        int32_t value;
        base::position_t position;
        double real = 0.0; ///< the value of a double cell
    };

    explicit Compiler(ZEDA::TimedAutomataSystem *system);
    ~Compiler() override;
    Compiler(const Compiler &) = delete;
    Compiler &operator=(const Compiler &) = delete;

    // Process-wide switches, read from the environment at start; setters are for tests.
    static bool isDebugVm();
    static bool isCompileOnly();
    static bool isForceFullPriorityOrder();
    static void setDebugVm(bool value);
    static void setCompileOnly(bool value);
    static void setForceFullPriorityOrder(bool value);

    /// The compile pass. CannotEvaluateExpression raised inside becomes a CompileError at the same
    /// position. With the compile-only switch it also collects the dump that printDump prints.
    base::Pointer<System> compile();

    ScalarInfo *getScalarInfo() { return &scalarInfo; }
    bool hasScalarsets() const { return !scalarInfo.isEmpty(); }
    /// Whether a statement loops over a scalarset: the loop visits the elements in their order, so
    /// what it computes can tell elements apart and permuting them is no longer a symmetry.
    bool iteratesOverScalarsets() const { return scalarIteration; }
    /// Whether the updates of broadcast receivers can run in any order: they run in process order, so
    /// two receivers of which one may write what the other reads or writes give a result that depends
    /// on the processes' numbers, which permuting a scalarset does not preserve.
    bool receiversCommute() const;

    // Compiled expressions.
    base::Pointer<Expression> compileExpression(const ZEDA::expression_t &expr, bool asDouble = false);
    base::Pointer<Expression> compileUpdate(const ZEDA::expression_t &expr);
    int32_t evaluateConstant(const ZEDA::expression_t &expr);
    /// Inserts the words the expression leaves at the front of values; true when it gave a reference.
    bool evaluateInto(const ZEDA::expression_t &expr, std::vector<int32_t> &values, bool asReference);
    base::Pointer<Expression> makeConstant(int32_t value);
    void collectChannelValues(const std::set<PossibleIndex> &indices, std::set<int32_t> &values);

    // Formulas.
    base::Pointer<Expression> compileFormula(const ZEDA::expression_t &expr,
                                             const base::Pointer<Expression> &deadlock);
    base::Pointer<Expression> compileClockConstraint(const ZEDA::expression_t &expr);
    ZEDA::expression_t clockPart(const ZEDA::expression_t &expr);
    /// Whether a conjunct of the invariant other than a rate (x' == e) computes in floating point.
    static bool comparesInFloatingPoint(const ZEDA::expression_t &invariant);
    /// Whether the expression calls a function that reads a clock's value; the functions it may call
    /// must be compiled.
    bool callsClockReader(const ZEDA::expression_t &expr);
    bool hasNonZeroClockResets();
    bool isNonZeroClockReset(const ZEDA::expression_t &expr);
    void setScope(Symbol *scope);
    base::Pointer<Expression> compileSupExpression(const ZEDA::expression_t &expr);
    base::Pointer<Expression> compileInfExpression(const ZEDA::expression_t &expr);
    base::Pointer<MitlExpr> compileMitlFormula(const ZEDA::expression_t &expr);
    /// What a property needs that only a concrete run gives: a clock read as a number, a random draw.
    struct ConcreteNeeds {
        bool clockValues = false;
        bool randomDraws = false;
    };
    /// What was compiled outside the model since the last call needs; forgets it.
    ConcreteNeeds takePropertyNeeds();

    // Scope tree and declarations.
    void layoutSymbol(Symbol *symbol);
    /// Adds a laid-out declaration's state to the model's total and refuses it when the total passes the
    /// state limit, before its variables are made.
    void countState(const Symbol *symbol);
    bool declareVariable(Process *process, const std::string &prefix, Symbol *symbol);
    void prepareInitialValues(Symbol *symbol);
    ZEDA::expression_t defaultInitialiser(Symbol *symbol);
    void addVariable(const std::string &prefix, Symbol *symbol);
    void compileFunction(Symbol *symbol);

    // Processes.
    void compileProcess(std::string name, Symbol *symbol, std::vector<uint32_t> &arguments);
    void declareLocation(Symbol *symbol);
    base::Pointer<Edge> compileEdge(Process *process, const ZEDA::edge_t &edge);
    base::Pointer<Edge> combineBranch(Process *process, const ZEDA::edge_t &into, const ZEDA::edge_t &branch);
    std::deque<ZEDA::edge_t> expandSelect(const ZEDA::edge_t &edge);
    /// Where an edge's expansion is refused.
    static base::position_t expansionPosition(const ZEDA::edge_t &edge);
    void compileGanttCharts(const std::list<ZEDA::gantt_t> &charts);
    void compileIODecls();
    void compileProgressMeasures();

    // Code generation. A returned Symbol means an address was left (a reference), null a value.
    Symbol *emitExpression(const ZEDA::expression_t &expr);
    void emitValue(const ZEDA::expression_t &expr);
    Symbol *emitReference(const ZEDA::expression_t &expr);
    /// trailing (opNop for none) follows the integer operation only: the double operations give their
    /// answer themselves.
    void emitArithmetic(const ZEDA::expression_t &expr, base::position_t position, op_t intOp, op_t doubleOp,
                        op_t trailing);
    static ZEDA::expression_t substitute(const ZEDA::expression_t &expr, const ZEDA::symbol_t &symbol,
                                         int32_t value);
    static void splitClockDifference(ZEDA::expression_t slots[3], const ZEDA::expression_t &expr, bool sign);
    void emitClockComparison(const ZEDA::expression_t &first, const ZEDA::expression_t &second, bool negate,
                             const ZEDA::expression_t &bound, bool strict);
    void initialiseLocal(Symbol *local, const ZEDA::expression_t &initial);

    // Small accessors.
    Variable *getVariable(size_t index) const;
    base::Pointer<Program> getProgram() const;
    ZEDA::TimedAutomataSystem *getTimedAutomataSystem() const { return parsed; }
    const base::Pointer<System> &getSystem() const { return system; }
    Symbol *getRootScope() const { return root; }
    Symbol *getCurrentScope() const { return scope; }
    ExpressionAnalyser *getAnalyser() const;
    Initialiser nextInitialiser();

    // Dumps.
    /// Scope tree, variable table and program listing.
    void printDebug(std::ostream &out) const;
    /// The compiled-model dump from the buffers collected while compiling.
    void printDump(std::ostream &out) const;
    /// Empties the dump buffers; the compile pass does this when it starts.
    static void clearDump();

    // Statements of user functions.
    int32_t visitEmptyStatement(ZEDA::EmptyStatement *stat) override;
    int32_t visitExprStatement(ZEDA::ExprStatement *stat) override;
    int32_t visitAssertStatement(ZEDA::AssertStatement *stat) override;
    int32_t visitForStatement(ZEDA::ForStatement *stat) override;
    int32_t visitIterationStatement(ZEDA::IterationStatement *stat) override;
    int32_t visitWhileStatement(ZEDA::WhileStatement *stat) override;
    int32_t visitDoWhileStatement(ZEDA::DoWhileStatement *stat) override;
    int32_t visitBlockStatement(ZEDA::BlockStatement *stat) override;
    int32_t visitSwitchStatement(ZEDA::SwitchStatement *stat) override;
    int32_t visitCaseStatement(ZEDA::CaseStatement *stat) override;
    int32_t visitDefaultStatement(ZEDA::DefaultStatement *stat) override;
    int32_t visitIfStatement(ZEDA::IfStatement *stat) override;
    int32_t visitBreakStatement(ZEDA::BreakStatement *stat) override;
    int32_t visitContinueStatement(ZEDA::ContinueStatement *stat) override;
    int32_t visitReturnStatement(ZEDA::ReturnStatement *stat) override;

private:
    void compilePass();
    /// The variable indices the expression may denote, as the range analysis finds them.
    std::set<unsigned> possibleVariables(const ZEDA::expression_t &expr);
    void compileChannelPriorities();
    void collectPriorityChannels(const ZEDA::expression_t &entry, std::vector<int32_t> &group,
                                 std::vector<bool> &named);
    void addChannelIds(const ZEDA::type_t &type, int32_t &id, std::vector<int32_t> &group,
                       std::vector<bool> &named);
    bool declareInteger(Process *process, const std::string &name, Symbol *symbol);
    /// A double variable of the state, a meta double or a double constant; true for state variables.
    bool declareDouble(const std::string &name, Symbol *symbol);
    /// The initial values of a symbol whose type holds doubles, cell by cell in layout order.
    void collectInitialisers(Symbol *symbol, const ZEDA::expression_t &init);
    /// The initial values of symbol's cells from the cells from index next on, which next passes.
    void copyInitialisers(Symbol *symbol, size_t &next, base::position_t position);
    /// Starts the clock declared last at value; a negative value is refused at position.
    void setClockInitial(double value, base::position_t position);
    /// The double value of a constant expression.
    double evaluateDouble(const ZEDA::expression_t &expr);
    /// Code that writes init to the cells of local (absolute offset), for types holding doubles.
    void emitDoubleInitialiser(Symbol *local, uint32_t offset, const ZEDA::expression_t &init);
    /// Code that leaves the value of init for the cells of target (not holding doubles) on the stack,
    /// each bool cell as the truth value of what it is given.
    void emitInitialValues(Symbol *target, const ZEDA::expression_t &init);
    /// A double-valued conditional: each branch converted to double.
    void emitFloatConditional(const ZEDA::expression_t &expr);
    /// An expression whose value is dropped: a double left on the double stack goes too.
    void emitDiscarded(const ZEDA::expression_t &expr);
    /// Notes in the system when an assignment to lhs may write a double of the state.
    void noteDoubleWrite(const ZEDA::expression_t &lhs);
    /// Notes in the system the clocks whose values an assignment from source copies into others.
    void noteClockCopy(const ZEDA::expression_t &source);
    /// Notes a random draw of the model, or of the property compiled otherwise.
    void noteRandomDraw();
    /// Marks the system as reading clocks as values when the model itself does so, the property
    /// compiled otherwise.
    void noteClockValue();
    /// +=, -=, *= or /= of a double.
    Symbol *emitDoubleCompound(const ZEDA::expression_t &expr);
    void emitFloat(const ZEDA::expression_t &expr, base::position_t conversion);
    void emitDoublePush(base::position_t position, double value);
    /// A library function call: the arguments converted as the function takes them, then opBuiltin.
    void emitBuiltin(const ZEDA::expression_t &expr);
    void emitLogical(const ZEDA::expression_t &expr);
    void emitQuantifier(const ZEDA::expression_t &expr);
    void emitClockConstraintCode(const ZEDA::expression_t &expr);
    Symbol *emitConditional(const ZEDA::expression_t &expr);
    void emitList(const ZEDA::expression_t &expr);
    Symbol *emitAssignment(const ZEDA::expression_t &expr);
    Symbol *emitCall(const ZEDA::expression_t &expr);
    void rangeBounds(const ZEDA::type_t &type, int32_t &lower, int32_t &upper);
    void dumpExpression(unsigned start, const std::set<unsigned> &reads, const std::set<unsigned> &writes,
                        const ZEDA::expression_t &expr);
    base::Pointer<Expression> compileClockBound(const ZEDA::expression_t slots[3], bool strict,
                                                base::position_t position);

    ScalarInfo scalarInfo;
    ZEDA::TimedAutomataSystem *parsed;
    base::Pointer<System> system;
    base::Pointer<Program> program;
    base::Pointer<ExpressionAnalyser> analyser;
    Symbol *scope;
    Symbol *root;
    std::vector<Initialiser> initialisers;
    Location *currentLocation;
    size_t cursor;
    /// State cells of the declarations counted so far in this pass.
    uint64_t stateCells = 0;
    /// Clocks declared so far, the reference clock included: the side of the zone.
    uint64_t zoneClocks = 0;
    /// Copies the code being compiled is made in: the product of the enclosing select copies and
    /// unrolled quantifier terms (limits::ExpansionScope).
    uint64_t expansionCopies = 1;
    /// While the model (not a property) is compiled: only the model's draws make symbolic checking
    /// refuse it.
    bool compilingModel = false;
    /// The function whose body is compiled, if any: it collects the clock reads of the body.
    Symbol *compilingFunction = nullptr;
    /// What the property's code needs so far.
    ConcreteNeeds propertyNeeds;
    bool scalarIteration = false;
    /// What the updates of a process's broadcast-receiving edges may read and write; a call to a
    /// user function counts as touching everything.
    struct ReceiverEffects {
        std::set<unsigned> reads;
        std::set<unsigned> writes;
        bool anything = false;
    };
    std::map<int32_t, ReceiverEffects> receiverEffects;
    void recordReceiver(int32_t process, const ZEDA::expression_t &update);
    void collectMayWrites(const ZEDA::expression_t &expr, ReceiverEffects &effects);
};
