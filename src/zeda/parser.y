/* Grammar of the textual model language (current and old syntax) and of the query language. The
   start token chosen by the entry points selects which part of the language a text must be. The actions
   report each construct to the current builder in postfix order, each call preceded by the span of the
   construct; a TypeException from a builder call becomes an error at that span. */

%code requires {
#include <cstdint>

/// Semantic value of a token or symbol: a name, an integer or a double.
union ZedaValue {
    char name[4001];
    int32_t number;
    double floating;
};

/// Span of global positions of a token or symbol.
struct ZedaLocation {
    int32_t first;
    int32_t last;
};
}

%code {
#include "zeda/keywords.h"
#include "zeda/kinds.h"
#include "zeda/parser.h"
#include "zeda/parserdriver.h"
#include "zeda/system.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>

// The stacks start with 200 entries in the parser's frame and grow on the heap up to MAX_DEPTH, so
// that long else-if and ?: chains of generated models parse; a text that needs more is refused as
// nested too deeply.
#define YYINITDEPTH 200
#define yyoverflow(Message, States, StatesBytes, Values, ValuesBytes, Locations, LocationsBytes, Size)    \
    do {                                                                                                 \
        if (!growStacks(States, StatesBytes, Values, ValuesBytes, Locations, LocationsBytes, Size)) {    \
            YYNOMEM;                                                                                     \
        }                                                                                                \
    } while (0)

#define YYLLOC_DEFAULT(Current, Rhs, N)                                                                  \
    do {                                                                                                 \
        if (N) {                                                                                         \
            (Current).first = YYRHSLOC(Rhs, 1).first;                                                    \
            (Current).last = YYRHSLOC(Rhs, N).last;                                                      \
        } else {                                                                                         \
            (Current).first = (Current).last = YYRHSLOC(Rhs, 0).last;                                    \
        }                                                                                                \
    } while (0)

namespace {

using namespace ZEDA::Constants;
using ZEDA::parser::state;

ZEDA::ParserBuilder* builder() { return state().builder; }

/// Sets the span, then runs the builder call; a refusal of the model element is reported at the span
/// and the parse goes on.
template <typename Call>
void build(int32_t first, int32_t last, Call call)
{
    ZEDA::ParserBuilder* b = builder();
    try {
        b->setPosition(static_cast<uint32_t>(first), static_cast<uint32_t>(last));
        call(b);
    } catch (const ZEDA::TypeException& e) {
        b->handleFormattedError("%s", e.what());
    }
}

/// Entries the stacks may grow to: about 1660 else-if links or nested blocks, whose checks recurse per
/// level, and at most 20 MB of 4 KB semantic values.
constexpr std::ptrdiff_t MAX_DEPTH = 5000;

/// The heap stacks of the running parse; they are freed when the parse ends, however it ends.
std::unique_ptr<unsigned char[]>* heapStacks = nullptr;

template <typename T>
void moveToHeap(T** stack, std::size_t usedBytes, std::ptrdiff_t cells, std::unique_ptr<unsigned char[]>& block)
{
    auto grown = std::make_unique_for_overwrite<unsigned char[]>(static_cast<std::size_t>(cells) * sizeof(T));
    std::memcpy(grown.get(), *stack, usedBytes);
    block = std::move(grown);
    *stack = reinterpret_cast<T*>(block.get());
}

/// Doubles the three stacks up to MAX_DEPTH entries; false when they are already that deep.
template <typename State, typename Value, typename Location, typename Size>
bool growStacks(State** states, std::size_t statesBytes, Value** values, std::size_t valuesBytes,
                Location** locations, std::size_t locationsBytes, Size* size)
{
    if (*size >= MAX_DEPTH) {
        return false;
    }
    const std::ptrdiff_t cells = std::min<std::ptrdiff_t>(2 * *size, MAX_DEPTH);
    moveToHeap(states, statesBytes, cells, heapStacks[0]);
    moveToHeap(values, valuesBytes, cells, heapStacks[1]);
    moveToHeap(locations, locationsBytes, cells, heapStacks[2]);
    *size = static_cast<Size>(cells);
    return true;
}

void setLastSource(const char* name)
{
    std::strncpy(state().lastSource, name, ZEDA::parser::MAX_NAME_LENGTH);
    state().lastSource[ZEDA::parser::MAX_NAME_LENGTH] = '\0';
}



} // namespace

void zeda_error(const char* message);

/// Builder call at the span of symbols A to B (their locations).
#define AT(A, B, OP) build((A).first, (B).last, [&](ZEDA::ParserBuilder* b) { b->OP; })
/// Builder call at the span of the whole alternative.
#define CALL(OP) AT(yyloc, yyloc, OP)
}

%define api.prefix {zeda_}
%define api.value.type {union ZedaValue}
%define api.location.type {struct ZedaLocation}
%define parse.error custom
%locations

/* Every shift/reduce conflict is resolved by shifting: assignments and quantifier bodies extend to the
   right, an else belongs to the nearest if, and E followed by "[" starts an expected-value query. With
   %expect, any reduce/reduce conflict is an error. */
%expect 170


/* Tokens in the order in which syntax errors list them. */
%token YYEOF 0 "$end"
%token T_ASSIGNMENT T_ASSPLUS T_ASSMINUS T_ASSMULT T_ASSDIV T_ASSMOD T_ASSOR T_ASSAND T_ASSXOR
%token T_ASSLSHIFT T_ASSRSHIFT T_EXCLAM T_INCREMENT T_DECREMENT T_PLUS T_MINUS T_MULT T_DIV T_MOD T_OR
%token T_XOR T_LSHIFT T_RSHIFT T_BOOL_AND T_BOOL_OR T_KW_AND T_KW_OR T_KW_XOR T_KW_IMPLY T_KW_NOT T_SUP
%token T_INF T_COS T_SIN T_EXP T_LOG T_SQRT T_RANDOM T_LN T_FABS T_POW T_CEIL T_FLOOR T_FORALL T_EXISTS
%token T_SUM T_LT T_LEQ T_EQ T_NEQ T_GEQ T_GT T_FOR T_WHILE T_DO T_BREAK T_CONTINUE T_SWITCH T_IF T_ELSE
%token T_CASE T_DEFAULT T_RETURN T_ASSERT T_PRIORITY T_TYPEDEF T_STRUCT T_CONST T_OLDCONST T_URGENT
%token T_BROADCAST T_TRUE T_FALSE T_META T_SYSTEM T_PROCESS T_STATE T_BRANCH T_COMMIT T_INIT T_TRANS
%token T_SELECT T_GUARD T_SYNC T_ASSIGN T_BEFORE T_AFTER T_PROGRESS T_ARROW T_UNCONTROL_ARROW T_IO
%token T_LABELS T_DEADLOCK T_EF T_EG T_AF T_AG T_LEADSTO T_RESULTSET T_EF_PLUS T_AG_PLUS T_EF_MULT
%token T_AG_MULT T_SCENARIO T_CONTROL T_CONTROL_T T_SIMULATION T_SIMULATE T_CONSISTENCY T_SPECIFICATION
%token T_IMPLEMENTATION T_REFINEMENT T_GANTT T_PMAX T_PROBA T_DIAMOND T_BOX T_HASH T_ERROR
%token <name> T_ID T_TYPENAME
%token <number> T_NAT
%token <floating> T_FLOATING
%token T_POS_NEG_MAX T_BOOL T_INT T_CHAN T_CLOCK T_VOID T_SCALAR
%token T_NEW T_NEW_DECLARATION T_NEW_LOCAL_DECL T_NEW_INST T_NEW_SYSTEM T_NEW_PARAMETERS
%token T_NEW_INVARIANT T_NEW_GUARD T_NEW_SYNC T_NEW_ASSIGN T_NEW_SELECT T_EXPONENTIALRATE
%token T_OLD T_OLD_DECLARATION T_OLD_LOCAL_DECL T_OLD_INST T_OLD_PARAMETERS T_OLD_INVARIANT
%token T_OLD_GUARD T_OLD_ASSIGN T_PROPERTY T_EXPRESSION T_EXPRESSION_LIST T_XTA_PROCESS T_PROBABILITY
%token T_INSTANCELINE T_MESSAGE T_UPDATE T_CONDITION T_MITL_AND T_MITL_OR T_MITL_NEXT
%token 'A' 'M' 'U' 'W' 'R' '?' ':' '&' T_MAX T_MIN UOPERATOR '(' ')' '[' ']' '.' '\'' ';' ',' '{' '}'
%token 'E' '\n' '\\'
/* The string type, refused by the scanner; declarations with it parse on as int. */
%token T_STRING T_DOUBLE

/* Operator precedence, loosest first. */
%left 'A' 'M' 'U' 'W' 'R'
%right T_ASSIGNMENT T_ASSPLUS T_ASSMINUS T_ASSMULT T_ASSDIV T_ASSMOD T_ASSOR T_ASSAND T_ASSXOR T_ASSLSHIFT T_ASSRSHIFT '?' ':'
%left T_BOOL_OR T_KW_OR T_KW_XOR T_KW_IMPLY
%left T_BOOL_AND T_KW_AND
%left T_OR
%left T_XOR
%left '&'
%left T_EQ T_NEQ
%left T_LT T_LEQ T_GEQ T_GT
%left T_MIN T_MAX
%left T_LSHIFT T_RSHIFT
%left T_PLUS T_MINUS
%left T_MULT T_DIV T_MOD
%right UOPERATOR
%left '(' '[' '.' '\'' T_INCREMENT T_DECREMENT

%type <name> Id NonTypeId IterationBegin
%type <number> BlockBegin
%destructor { builder()->blockAbandoned(); } BlockBegin
%destructor { builder()->iterationAbandoned(); } IterationBegin
%type <number> ArrayStart ArrayIndexType
%destructor { state().arrayCounter = $$; } ArrayStart
%destructor { state().arrayCounter -= 1; } ArrayIndexType
%type <number> ParameterList OptionalInstanceParameterList FieldInitList FieldDeclList FieldDecl
%type <number> FieldDeclIdList ArgList SyncExprList NonEmptyExpressionList VarInit TypePrefix AssignOp
%type <number> UnaryOp BuiltinFunction1 BuiltinFunction2 CmpGLE PathType BoundType SimulateRuns

%%

Kalmur:
    T_NEW XTA                                   { AT(@2, @2, done()); }
  | T_NEW_DECLARATION Declarations
  | T_NEW_LOCAL_DECL ProcLocalDeclList
  | T_NEW_INST Declarations
  | T_NEW_SYSTEM XTA
  | T_NEW_PARAMETERS ParameterList
  | T_NEW_INVARIANT Expression
  | T_NEW_SELECT SelectList
  | T_NEW_GUARD Expression                      { AT(@2, @2, procGuard()); }
  | T_NEW_SYNC SyncExpr
  | T_NEW_ASSIGN ExprList                       { AT(@2, @2, procUpdate()); }
  | T_PROBABILITY Expression                    { AT(@2, @2, procProb()); }
  | T_OLD OldXTA                                { AT(@2, @2, done()); }
  | T_OLD_DECLARATION OldDeclaration
  | T_OLD_LOCAL_DECL OldVarDeclList
  | T_OLD_INST Instantiations
  | T_OLD_PARAMETERS OldProcParamList
  | T_OLD_INVARIANT OldInvariant
  | T_OLD_GUARD OldGuardList                    { AT(@2, @2, procGuard()); }
  | T_OLD_ASSIGN ExprList                       { AT(@2, @2, procUpdate()); }
  | T_PROPERTY PropertyList
  | T_EXPRESSION Expression
  | T_EXPRESSION_LIST ExprList
  | T_XTA_PROCESS ProcDecl
  | T_EXPONENTIALRATE ExpRate
  | T_MESSAGE MessExpr
  | T_UPDATE ExprList                           { AT(@2, @2, procLscUpdate()); }
  | T_CONDITION Expression                      { AT(@2, @2, procCondition()); }
  | T_INSTANCELINE InstanceLineExpression
  ;

XTA:
    Declarations System
  ;

Instantiations:
    %empty
  | Instantiations Instantiation
  | error ';'
  ;

Instantiation:
    NonTypeId OptionalInstanceParameterList T_ASSIGNMENT NonTypeId '('
        { AT(@1, @4, instantiationBegin($1, $2, $4)); }
    ArgList ')' ';'                             { CALL(instantiationEnd($1, $2, $4, $7)); }
  ;

InstanceLineExpression:
    NonTypeId                                   { CALL(instanceName($1, false)); }
  | NonTypeId '(' { AT(@1, @1, instanceNameBegin($1)); } ArgList ')'
                                                { CALL(instancNameEnd($1, $4)); }
  ;

OptionalInstanceParameterList:
    %empty                                      { $$ = 0; }
  | '(' ')'                                     { $$ = 0; }
  | '(' ParameterList ')'                       { $$ = $2; }
  ;

System:
    SysDecl IODecl Progress GanttDecl
  ;

PriorityDecl:
    T_CHAN T_PRIORITY ChannelList ';'
  | T_CHAN T_PRIORITY error ';'
  ;

ChannelList:
    ChanElement                                 { CALL(beginChanPriority()); }
  | ChannelList ',' ChanElement                 { CALL(addChanPriority(',')); }
  | ChannelList T_LT ChanElement                { CALL(addChanPriority('<')); }
  ;

ChanElement:
    ChanExpression
  | T_DEFAULT                                   { CALL(defaultChanPriority()); }
  ;

ChanExpression:
    NonTypeId                                   { CALL(exprId($1)); }
  | ChanExpression '[' Expression ']'           { CALL(exprArray()); }
  ;

SysDecl:
    T_SYSTEM ProcessList ';'
  | T_SYSTEM error ';'
  ;

IODecl:
    %empty
  | IODecl T_IO NonTypeId OptionalInstanceParameterList '{' SyncExprList '}'
                                                { CALL(declIO($3, $4, $6)); }
  ;

SyncExprList:
    IOSyncExpr                                  { $$ = 1; }
  | SyncExprList ',' IOSyncExpr                 { $$ = $1 + 1; }
  ;

IOSyncExpr:
    ChanExpression                              { CALL(exprSync(SYNC_CSP)); }
  | ChanExpression T_EXCLAM                     { CALL(exprSync(SYNC_BANG)); }
  | ChanExpression error T_EXCLAM               { AT(@1, @2, exprSync(SYNC_BANG)); }
  | ChanExpression '?'                          { CALL(exprSync(SYNC_QUE)); }
  | ChanExpression error '?'                    { AT(@1, @2, exprSync(SYNC_QUE)); }
  ;

ProcessList:
    NonTypeId                                   { CALL(process($1)); }
  | ProcessList ',' NonTypeId                   { AT(@3, @3, process($3)); }
  | ProcessList ProcLessThan NonTypeId          { AT(@3, @3, process($3)); }
  ;

ProcLessThan:
    T_LT                                        { CALL(incProcPriority()); }
  ;

Progress:
    %empty
  | T_PROGRESS '{' ProgressMeasureList '}'
  ;

ProgressMeasureList:
    %empty
  | ProgressMeasureList Expression ':' Expression ';'
                                                { AT(@2, @4, declProgress(true)); }
  | ProgressMeasureList Expression ';'          { AT(@2, @2, declProgress(false)); }
  ;

GanttDecl:
    %empty
  | T_GANTT '{' GanttDef '}'
  ;

GanttDef:
    %empty
  | GanttDef NonTypeId { AT(@2, @2, ganttDeclStart($2)); } GanttArgs ':' GanttExprList ';'
                                                { AT(@2, @6, ganttDeclEnd()); }
  ;

GanttArgs:
    %empty
  | '(' GanttDeclSelect ')'
  ;

GanttDeclSelect:
    Id ':' Type                                 { CALL(ganttDeclSelect($1)); }
  | GanttDeclSelect ',' Id ':' Type             { AT(@3, @5, ganttDeclSelect($3)); }
  ;

GanttExprList:
    GanttExpr
  | GanttExprList ',' GanttExpr
  ;

GanttExpr:
    Expression T_ARROW Expression               { CALL(ganttStart()); CALL(ganttEntryEnd()); }
  | T_FOR { AT(@1, @1, ganttStart()); } '(' GanttEntrySelect ')' Expression T_ARROW Expression
                                                { AT(@1, @7, ganttEntryEnd()); }
  ;

GanttEntrySelect:
    Id ':' Type                                 { CALL(ganttEntrySelect($1)); }
  | GanttEntrySelect ',' Id ':' Type            { AT(@3, @5, ganttEntrySelect($3)); }
  ;

Declarations:
    %empty
  | Declarations FunctionDecl
  | Declarations VariableDecl
  | Declarations TypeDecl
  | Declarations ProcDecl
  | Declarations BeforeUpdateDecl
  | Declarations AfterUpdateDecl
  | Declarations Instantiation
  | Declarations PriorityDecl
  | error ';'
  ;

BeforeUpdateDecl:
    T_BEFORE '{' ExprList '}'                   { AT(@3, @3, beforeUpdate()); }
  ;

AfterUpdateDecl:
    T_AFTER '{' ExprList '}'                    { AT(@3, @3, afterUpdate()); }
  ;

FunctionDecl:
    Type Id OptionalParameterList '{' { AT(@1, @2, declFuncBegin($2)); } BlockLocalDeclList StatementList '}'
                                                { AT(@8, @8, declFuncEnd()); }
  ;

OptionalParameterList:
    '(' ')'
  | '(' ParameterList ')'
  | '(' error ')'
  ;

ParameterList:
    Parameter                                   { $$ = 1; }
  | ParameterList ',' Parameter                 { $$ = $1 + 1; }
  ;

Parameter:
    Type '&' NonTypeId ArrayDecl                { CALL(declParameter($3, true)); }
  | Type NonTypeId ArrayDecl                    { CALL(declParameter($2, false)); }
  ;

VariableDecl:
    Type DeclIdList ';'                         { CALL(typePop()); }
  ;

DeclIdList:
    DeclId
  | DeclIdList ',' DeclId
  ;

DeclId:
    Id { AT(@1, @1, typeDuplicate()); } ArrayDecl VarInit
                                                { CALL(declVar($1, $4)); }
  ;

VarInit:
    %empty                                      { $$ = 0; }
  | T_ASSIGNMENT Initializer                    { $$ = 1; }
  ;

Initializer:
    Expression
  | '{' FieldInitList '}'                       { CALL(declInitialieserList($2)); }
  ;

FieldInitList:
    FieldInit                                   { $$ = 1; }
  | FieldInitList ',' FieldInit                 { $$ = $1 + 1; }
  ;

FieldInit:
    Id ':' Initializer                          { CALL(declFieldInit($1)); }
  | Initializer                                 { CALL(declFieldInit("")); }
  ;

ArrayDecl:
    ArrayStart ArrayDecl2                       { state().arrayCounter = $1; }
  ;

/* A declarator inside a dimension (a struct field in "[struct { int b[2]; }]") counts its own index
   types: the counter of the enclosing declarator is kept aside and put back at its end, also when error
   recovery discards the inner declarator or an index type (the destructors above). */
ArrayStart:
    %empty                                      { $$ = state().arrayCounter; state().arrayCounter = 0; }
  ;

ArrayIndexType:
    %empty                                      { state().arrayCounter += 1; $$ = 0; }
  ;

ArrayDecl2:
    %empty
  | '[' Expression ']' ArrayDecl2               { AT(@1, @3, typeArrayOfSize(state().arrayCounter)); }
  | '[' Type ']' ArrayIndexType ArrayDecl2
                                                { CALL(typeArrayOfType(state().arrayCounter));
                                                  state().arrayCounter -= 1; static_cast<void>($4); }
  | '[' error ']' ArrayDecl2
  ;

TypeDecl:
    T_TYPEDEF Type TypeIdList ';'               { CALL(typePop()); }
  | T_TYPEDEF error ';'
  ;

TypeIdList:
    TypeId
  | TypeIdList ',' TypeId
  ;

TypeId:
    Id { AT(@1, @1, typeDuplicate()); } ArrayDecl
                                                { CALL(declTypeDef($1)); }
  ;

Type:
    T_TYPENAME                                  { CALL(typeName(0, $1)); }
  | TypePrefix T_TYPENAME                       { CALL(typeName($1, $2)); }
  | T_STRUCT '{' FieldDeclList '}'              { CALL(typeStruct(0, $3)); }
  | TypePrefix T_STRUCT '{' FieldDeclList '}'   { CALL(typeStruct($1, $4)); }
  | T_STRUCT '{' error '}'                      { CALL(typeStruct(0, 0)); }
  | TypePrefix T_STRUCT '{' error '}'           { CALL(typeStruct(0, 0)); }
  | T_BOOL                                      { CALL(typeBool(0)); }
  | TypePrefix T_BOOL                           { CALL(typeBool($1)); }
  | T_INT                                       { CALL(typeInt(0)); }
  | TypePrefix T_INT                            { CALL(typeInt($1)); }
  | T_INT '[' Expression ',' Expression ']'     { CALL(typeBoundedInt(0)); }
  | TypePrefix T_INT '[' Expression ',' Expression ']'
                                                { CALL(typeBoundedInt($1)); }
  | T_CHAN                                      { CALL(typeChannel(0)); }
  | TypePrefix T_CHAN                           { CALL(typeChannel($1)); }
  | T_STRING                                    { CALL(typeInt(0)); }
  | TypePrefix T_STRING                         { CALL(typeInt($1)); }
  | T_DOUBLE                                    { CALL(typeDouble(0)); }
  | TypePrefix T_DOUBLE                         { CALL(typeDouble($1)); }
  | T_CLOCK                                     { CALL(typeClock()); }
  | T_VOID                                      { CALL(typeVoid()); }
  | T_SCALAR '[' Expression ']'                 { CALL(typeScalar(0)); }
  | TypePrefix T_SCALAR '[' Expression ']'      { CALL(typeScalar($1)); }
  ;

Id:
    NonTypeId
  | T_TYPENAME
  ;

NonTypeId:
    T_ID
  | 'A'                                         { std::strcpy($$, "A"); }
  | 'U'                                         { std::strcpy($$, "U"); }
  | 'W'                                         { std::strcpy($$, "W"); }
  | 'R'                                         { std::strcpy($$, "R"); }
  | 'E'                                         { std::strcpy($$, "E"); }
  | T_SUP                                       { std::strcpy($$, "sup"); }
  | T_INF                                       { std::strcpy($$, "inf"); }
  ;

FieldDeclList:
    FieldDecl
  | FieldDeclList FieldDecl                     { $$ = $1 + $2; }
  ;

FieldDecl:
    Type FieldDeclIdList ';'                    { $$ = $2; CALL(typePop()); }
  ;

FieldDeclIdList:
    FieldDeclId                                 { $$ = 1; }
  | FieldDeclIdList ',' FieldDeclId             { $$ = $1 + 1; }
  ;

FieldDeclId:
    Id { AT(@1, @1, typeDuplicate()); } ArrayDecl
                                                { CALL(structField($1)); }
  ;

TypePrefix:
    T_URGENT                                    { $$ = 2; }
  | T_BROADCAST                                 { $$ = 4; }
  | T_URGENT T_BROADCAST                        { $$ = 6; }
  | T_CONST                                     { $$ = 1; }
  | T_META                                      { $$ = 8; }
  ;

ProcDecl:
    T_PROCESS Id OptionalParameterList '{' { setLastSource(""); AT(@1, @4, procBegin($2, true, "", "")); } ProcBody '}'
                                                { AT(@6, @7, procEnd()); }
  ;

ProcBody:
    ProcLocalDeclList States LocFlags Init Transitions
  | ProcLocalDeclList States Branches LocFlags Init Transitions
  | %empty
  ;

ProcLocalDeclList:
    %empty
  | ProcLocalDeclList FunctionDecl
  | ProcLocalDeclList VariableDecl
  | ProcLocalDeclList TypeDecl
  ;

States:
    T_STATE StateDeclList ';'
  | error ';'
  ;

StateDeclList:
    StateDecl
  | StateDeclList ',' StateDecl
  ;

StateDecl:
    NonTypeId                                   { CALL(procState($1, false, false)); }
  | NonTypeId '{' Expression '}'                { CALL(procState($1, true, false)); }
  | NonTypeId '[' ExpRate ']'                   { CALL(procState($1, false, true)); }
  | NonTypeId '{' error '}'                     { CALL(procState($1, false, false)); }
  ;

Branches:
    T_BRANCH BranchDeclList ';'
  ;

BranchDeclList:
    BranchDecl
  | BranchDeclList ',' BranchDecl
  ;

BranchDecl:
    NonTypeId                                   { CALL(procBranchpoint($1)); }
  ;

Init:
    T_INIT NonTypeId ';'                        { CALL(procStateInit($2)); }
  | error ';'
  ;

Transitions:
    %empty
  | T_TRANS TransitionList ';'
  | T_TRANS error ';'
  ;

TransitionList:
    Transition
  | TransitionList ',' TransitionOpt
  ;

Transition:
    NonTypeId T_ARROW NonTypeId '{' { AT(@1, @3, procEdgeBegin($1, $3, true, "")); }
    Select Guard Sync Assign '}'                { setLastSource($1); AT(@1, @8, procEdgeEnd($1, $3)); }
  | NonTypeId T_UNCONTROL_ARROW NonTypeId '{' { AT(@1, @3, procEdgeBegin($1, $3, false, "")); }
    Select Guard Sync Assign '}'                { setLastSource($1); AT(@1, @8, procEdgeEnd($1, $3)); }
  | NonTypeId T_ARROW NonTypeId { AT(@1, @3, procEdgeBegin($1, $3, true, "")); } '[' Expression ']'
                                                { AT(@2, @2, procProb()); AT(@1, @6, procEdgeEnd($1, $3)); }
  ;

TransitionOpt:
    T_ARROW NonTypeId '{' { AT(@1, @2, procEdgeBegin(state().lastSource, $2, true, "")); }
    Select Guard Sync Assign '}'                { AT(@1, @7, procEdgeEnd(state().lastSource, $2)); }
  | T_UNCONTROL_ARROW NonTypeId '{' { AT(@1, @2, procEdgeBegin(state().lastSource, $2, false, "")); }
    Select Guard Sync Assign '}'                { AT(@1, @7, procEdgeEnd(state().lastSource, $2)); }
  | Transition
  ;

Select:
    %empty
  | T_SELECT SelectList ';'
  ;

SelectList:
    Id ':' Type                                 { CALL(procSelect($1)); }
  | SelectList ',' Id ':' Type                  { AT(@3, @5, procSelect($3)); }
  ;

Guard:
    %empty
  | T_GUARD Expression ';'                      { AT(@2, @2, procGuard()); }
  | T_GUARD Expression error ';'                { AT(@2, @3, procGuard()); }
  | T_GUARD error ';'
  ;

Sync:
    %empty
  | T_SYNC SyncExpr ';'
  | T_SYNC error ';'
  ;

SyncExpr:
    Expression                                  { CALL(procSync(SYNC_CSP)); }
  | Expression T_EXCLAM                         { CALL(procSync(SYNC_BANG)); }
  | Expression error T_EXCLAM                   { AT(@1, @2, procSync(SYNC_BANG)); }
  | Expression '?'                              { CALL(procSync(SYNC_QUE)); }
  | Expression error '?'                        { AT(@1, @2, procSync(SYNC_QUE)); }
  ;

MessExpr:
    Expression                                  { CALL(procMessage(SYNC_QUE)); }
  | Expression error                            { AT(@1, @1, procMessage(SYNC_QUE)); }
  ;

Assign:
    %empty
  | T_ASSIGN ExprList ';'                       { AT(@2, @2, procUpdate()); }
  | T_ASSIGN error ';'
  ;

LocFlags:
    %empty
  | LocFlags Commit
  | LocFlags Urgent
  ;

Commit:
    T_COMMIT CStateList ';'
  | T_COMMIT error ';'
  ;

Urgent:
    T_URGENT UStateList ';'
  | T_URGENT error ';'
  ;

CStateList:
    NonTypeId                                   { CALL(procStateCommit($1)); }
  | CStateList ',' NonTypeId                    { CALL(procStateCommit($3)); }
  ;

UStateList:
    NonTypeId                                   { CALL(procStateUrgent($1)); }
  | UStateList ',' NonTypeId                    { CALL(procStateUrgent($3)); }
  ;

ExpRate:
    Expression
  | Expression ':' Expression                   { CALL(exprBinary(FRACTION)); }
  ;

Block:
    BlockBegin BlockLocalDeclList StatementList '}' { AT(@2, @3, blockEnd()); static_cast<void>($1); }
  ;

/* A block or an iteration that error recovery discards is dropped by the builder (the destructors
   above), so that every begin reported to it is matched by an end or an abandonment. A block's value
   only carries its destructor. */
BlockBegin:
    '{'                                         { CALL(blockBegin()); $$ = 0; }
  ;

IterationBegin:
    T_FOR '(' Id ':' Type ')'                   { CALL(iterationBegin($3)); std::strcpy($$, $3); }
  ;

BlockLocalDeclList:
    %empty
  | BlockLocalDeclList VariableDecl
  | BlockLocalDeclList TypeDecl
  ;

StatementList:
    %empty
  | StatementList Statement
  | StatementList error ';'
  ;

Statement:
    Block
  | ';'                                         { CALL(emptyStatement()); }
  | Expression ';'                              { CALL(exprStatement()); }
  | T_FOR '(' ExprList ';' ExprList ';' ExprList ')' { AT(@1, @8, forBegin()); } Statement
                                                { AT(@9, @9, forEnd()); }
  | IterationBegin Statement                    { AT(@1, @1, iterationEnd($1)); }
  | T_FOR '(' error ')' Statement
  | T_WHILE '(' { AT(@1, @2, whileBegin()); } ExprList ')' Statement
                                                { AT(@3, @4, whileEnd()); }
  | T_WHILE '(' error ')' Statement
  | T_DO { AT(@1, @1, doWhileBegin()); } Statement T_WHILE '(' ExprList ')' ';'
                                                { AT(@2, @7, doWhileEnd()); }
  | IfHead Statement ElsePart
  | T_BREAK ';'                                 { CALL(breakStatement()); }
  | T_CONTINUE ';'                              { CALL(continueStatement()); }
  | T_SWITCH '(' ExprList ')' { AT(@1, @4, switchStatement()); } '{' SwitchCaseList '}'
                                                { AT(@5, @7, switchEnd()); }
  | T_RETURN Expression ';'                     { CALL(returnStatement(true)); }
  | T_RETURN ';'                                { CALL(returnStatement(false)); }
  | T_ASSERT Expression ';'                     { AT(@1, @2, assertStatement()); }
  ;

/* The condition and the else keyword are reduced before the branch is parsed, so that each link of an
   else-if chain takes three entries of the fixed stack rather than eight. */
IfHead:
    T_IF '(' { AT(@1, @2, ifBegin()); } ExprList ')'
  ;

ElsePart:
    %empty                                      { build(0, INT32_MAX, [](ZEDA::ParserBuilder* b) { b->ifEnd(false); }); }
  | Else Statement                              { build(@1.last, @1.last, [](ZEDA::ParserBuilder* b) { b->ifEnd(true); }); }
  ;

Else:
    T_ELSE                                      { CALL(ifElse()); }
  ;

SwitchCaseList:
    SwitchCase
  | SwitchCaseList SwitchCase
  ;

SwitchCase:
    T_CASE Expression ':' { AT(@1, @3, caseBegin()); } StatementList
                                                { AT(@4, @4, caseEnd()); }
  | T_CASE error ':' { AT(@1, @3, caseBegin()); } StatementList
                                                { AT(@4, @4, caseEnd()); }
  | T_DEFAULT ':' { AT(@1, @2, defaultBegin()); } StatementList
                                                { AT(@3, @3, defaultEnd()); }
  | T_DEFAULT error ':' { AT(@1, @3, defaultBegin()); } StatementList
                                                { AT(@4, @4, defaultEnd()); }
  ;

ExprList:
    Expression
  | ExprList ',' Expression                     { CALL(exprComma()); }
  ;

Expression:
    T_FALSE                                     { CALL(exprFalse()); }
  | T_TRUE                                      { CALL(exprTrue()); }
  | T_NAT                                       { CALL(exprNar($1)); }
  | T_FLOATING                                  { CALL(exprDouble($1)); }
  | BuiltinFunction1 '(' Expression ')'         { CALL(exprBuiltinFunction1($1)); }
  | BuiltinFunction2 '(' Expression ',' Expression ')'
                                                { AT(@1, @5, exprBuiltinFunction2($1)); }
  | NonTypeId                                   { CALL(exprId($1)); }
  | Expression '(' CallBegin ArgList ')'       { CALL(exprCallEnd($4)); }
  | Expression '(' CallBegin error ')'          { CALL(exprCallEnd(0)); }
  | Expression '[' Expression ']'               { CALL(exprArray()); }
  | Expression '[' error ']'                    { CALL(exprFalse()); }
  | '(' Expression ')'
  | '(' error ')'                               { CALL(exprFalse()); }
  | Expression T_INCREMENT                      { CALL(exprPostIncrement()); }
  | T_INCREMENT Expression %prec UOPERATOR      { CALL(exprPreIncrement()); }
  | Expression T_DECREMENT                      { CALL(exprPostDecrement()); }
  | T_DECREMENT Expression %prec UOPERATOR      { CALL(exprPreDecrement()); }
  | T_MINUS T_POS_NEG_MAX                       { CALL(exprNar(INT32_MIN)); }
  | UnaryOp Expression %prec UOPERATOR          { CALL(exprUnary($1)); }
  | Expression T_LT Expression                  { CALL(exprBinary(LT)); }
  | Expression T_LEQ Expression                 { CALL(exprBinary(LE)); }
  | Expression T_EQ Expression                  { CALL(exprBinary(EQ)); }
  | Expression T_NEQ Expression                 { CALL(exprBinary(NEQ)); }
  | Expression T_GT Expression                  { CALL(exprBinary(GT)); }
  | Expression T_GEQ Expression                 { CALL(exprBinary(GE)); }
  | Expression T_PLUS Expression                { CALL(exprBinary(PLUS)); }
  | Expression T_MINUS Expression               { CALL(exprBinary(MINUS)); }
  | Expression T_MULT Expression                { CALL(exprBinary(MULT)); }
  | Expression T_DIV Expression                 { CALL(exprBinary(DIV)); }
  | Expression T_MOD Expression                 { CALL(exprBinary(MOD)); }
  | Expression '&' Expression                   { CALL(exprBinary(BIT_AND)); }
  | Expression T_OR Expression                  { CALL(exprBinary(BIT_OR)); }
  | Expression T_XOR Expression                 { CALL(exprBinary(BIT_XOR)); }
  | Expression T_LSHIFT Expression              { CALL(exprBinary(BIT_LSHIFT)); }
  | Expression T_RSHIFT Expression              { CALL(exprBinary(BIT_RSHIFT)); }
  | Expression T_BOOL_AND Expression            { CALL(exprBinary(AND)); }
  | Expression T_BOOL_OR Expression             { CALL(exprBinary(OR)); }
  | Expression '?' Expression ':' Expression    { CALL(exprInlineIf()); }
  | Expression '.' NonTypeId                    { CALL(exprDot($3)); }
  | Expression '\''                             { CALL(exprUnary(RATE)); }
  | T_DEADLOCK                                  { CALL(exprDeadlock()); }
  | Expression T_KW_IMPLY { AT(@1, @1, exprUnary(NOT)); } Expression
                                                { AT(@3, @3, exprBinary(OR)); }
  | Expression T_KW_AND Expression              { CALL(exprBinary(AND)); }
  | Expression T_KW_OR Expression               { CALL(exprBinary(OR)); }
  | Expression T_KW_XOR Expression              { CALL(exprBinary(XOR)); }
  | Expression T_MIN Expression                 { CALL(exprBinary(MIN)); }
  | Expression T_MAX Expression                 { CALL(exprBinary(MAX)); }
  | T_SUM '(' Id ':' Type ')' { AT(@1, @6, exprSumBegin($3)); } Expression
                                                { CALL(exprSumEnd($3)); }
  | T_FORALL '(' Id ':' Type ')' { AT(@1, @6, exprForAllBegin($3)); } Expression
                                                { CALL(exprForAllEnd($3)); }
  | T_EXISTS '(' Id ':' Type ')' { AT(@1, @6, exprExistsBegin($3)); } Expression
                                                { CALL(exprExistsEnd($3)); }
  | Assignment
  ;

/* The call's arguments begin after "(". One symbol serves both call forms, so that the error form can
   take over when the argument list is broken. */
CallBegin:
    %empty                                      { AT(@-1, @0, exprCallBegin()); }
  ;

Assignment:
    Expression AssignOp Expression              { CALL(exprAssignment($2)); }
  ;

AssignOp:
    T_ASSIGNMENT                                { $$ = ASSIGN; }
  | T_ASSPLUS                                   { $$ = ASSIGN_PLUS; }
  | T_ASSMINUS                                  { $$ = ASSIGN_MINUS; }
  | T_ASSDIV                                    { $$ = ASSIGN_DIV; }
  | T_ASSMOD                                    { $$ = ASSIGN_MOD; }
  | T_ASSMULT                                   { $$ = ASSIGN_MULT; }
  | T_ASSAND                                    { $$ = ASSIGN_AND; }
  | T_ASSOR                                     { $$ = ASSIGN_OR; }
  | T_ASSXOR                                    { $$ = ASSIGN_XOR; }
  | T_ASSLSHIFT                                 { $$ = ASSIGN_LSHIFT; }
  | T_ASSRSHIFT                                 { $$ = ASSIGN_RSHIFT; }
  ;

UnaryOp:
    T_MINUS                                     { $$ = MINUS; }
  | T_PLUS                                      { $$ = PLUS; }
  | T_EXCLAM                                    { $$ = NOT; }
  | T_KW_NOT                                    { $$ = NOT; }
  ;

BuiltinFunction1:
    T_COS                                       { $$ = COS; }
  | T_SIN                                       { $$ = SIN; }
  | T_EXP                                       { $$ = EXP; }
  | T_LOG                                       { $$ = LOG; }
  | T_SQRT                                      { $$ = SQRT; }
  | T_RANDOM                                    { $$ = RANDOM; }
  | T_LN                                        { $$ = LN; }
  | T_FABS                                      { $$ = FABS; }
  | T_CEIL                                      { $$ = CEIL; }
  | T_FLOOR                                     { $$ = FLOOR; }
  ;

BuiltinFunction2:
    T_POW                                       { $$ = POW; }
  ;

ArgList:
    %empty                                      { $$ = 0; }
  | Expression                                  { $$ = 1; }
  | ArgList ',' Expression                      { $$ = $1 + 1; }
  ;

/* The old model syntax. */

OldXTA:
    OldDeclaration Instantiations System
  ;

OldDeclaration:
    %empty
  | OldDeclaration OldVarDecl
  | OldDeclaration OldProcDecl
  ;

OldVarDecl:
    VariableDecl
  | T_OLDCONST { AT(@1, @1, typeInt(1)); } OldConstDeclIdList ';'
                                                { AT(@1, @3, typePop()); }
  | T_OLDCONST error ';'
  ;

OldConstDeclIdList:
    OldConstDeclId
  | OldConstDeclIdList ',' OldConstDeclId
  ;

OldConstDeclId:
    NonTypeId { AT(@1, @1, typeDuplicate()); } ArrayDecl Initializer
                                                { CALL(declVar($1, true)); }
  ;

OldProcDecl:
    T_PROCESS Id OldProcParams '{' { setLastSource(""); AT(@1, @4, procBegin($2, true, "", "")); } OldProcBody '}'
                                                { AT(@5, @6, procEnd()); }
  | T_PROCESS Id OldProcParams error '{' { setLastSource(""); AT(@1, @5, procBegin($2, true, "", "")); } OldProcBody '}'
                                                { AT(@6, @7, procEnd()); }
  | T_PROCESS Id error '{' { setLastSource(""); AT(@1, @4, procBegin($2, true, "", "")); } OldProcBody '}'
                                                { AT(@5, @6, procEnd()); }
  | T_PROCESS error '{' { setLastSource(""); AT(@1, @3, procBegin("_", true, "", "")); } OldProcBody '}'
                                                { AT(@4, @5, procEnd()); }
  | T_PROCESS Id '{' { setLastSource(""); AT(@1, @3, procBegin($2, true, "", "")); } OldProcBody '}'
                                                { AT(@4, @5, procEnd()); }
  ;

OldProcParams:
    '(' ')'
  | '(' OldProcParamList ')'
  | '(' error ')'
  ;

OldProcParamList:
    OldProcParam                                { CALL(typePop()); }
  | OldProcConstParam
  | OldProcParamList ';' OldProcParam           { CALL(typePop()); }
  | OldProcParamList ';' OldProcConstParam
  ;

OldProcParam:
    Type { AT(@1, @1, typeDuplicate()); } NonTypeId ArrayDecl
                                                { CALL(declParameter($3, true)); }
  | OldProcParam { AT(@1, @1, typeDuplicate()); } ',' NonTypeId ArrayDecl
                                                { CALL(declParameter($4, true)); }
  ;

OldProcConstParam:
    T_OLDCONST { AT(@1, @1, typeInt(1)); } NonTypeId ArrayDecl
                                                { AT(@3, @4, declParameter($3, false)); }
  | OldProcConstParam ',' { AT(@1, @1, typeInt(1)); } NonTypeId ArrayDecl
                                                { AT(@4, @5, declParameter($4, false)); }
  ;

OldProcBody:
    OldVarDeclList OldStates LocFlags Init OldTransitions
  ;

OldVarDeclList:
    %empty
  | OldVarDeclList OldVarDecl
  ;

OldStates:
    T_STATE OldStateDeclList ';'
  | error ';'
  ;

OldStateDeclList:
    OldStateDecl
  | OldStateDeclList ',' OldStateDecl
  ;

OldStateDecl:
    NonTypeId                                   { CALL(procState($1, false, false)); }
  | NonTypeId '{' OldInvariant '}'              { CALL(procState($1, true, false)); }
  ;

OldInvariant:
    Expression
  | Expression error ','
  | OldInvariant ',' Expression                 { CALL(exprBinary(AND)); }
  ;

OldTransitions:
    %empty
  | T_TRANS OldTransitionList ';'
  | T_TRANS error ';'
  ;

OldTransitionList:
    OldTransition
  | OldTransitionList ',' OldTransitionOpt
  ;

OldTransition:
    NonTypeId T_ARROW NonTypeId '{' { AT(@1, @3, procEdgeBegin($1, $3, true, "")); }
    OldGuard Sync Assign '}'                    { setLastSource($1); AT(@1, @8, procEdgeEnd($1, $3)); }
  ;

OldTransitionOpt:
    T_ARROW NonTypeId '{' { AT(@1, @2, procEdgeBegin(state().lastSource, $2, true, "")); }
    OldGuard Sync Assign '}'                    { AT(@1, @7, procEdgeEnd(state().lastSource, $2)); }
  | OldTransition
  ;

OldGuard:
    %empty
  | T_GUARD OldGuardList ';'                    { AT(@2, @2, procGuard()); }
  | T_GUARD OldGuardList error ';'              { AT(@2, @3, procGuard()); }
  ;

OldGuardList:
    Expression
  | OldGuardList ',' Expression                 { CALL(exprBinary(AND)); }
  ;

/* Properties. */

PropertyList:
    PropertyList2 Property
  ;

PropertyList2:
    %empty
  | PropertyList2 Property '\n'
  ;

BoolOrKWAnd:
    T_KW_AND
  | T_BOOL_AND
  ;

SubProperty:
    T_AF Expression                             { CALL(exprUnary(AF)); }
  | T_AG '(' Expression BoolOrKWAnd T_AF Expression ')'
                                                { AT(@5, @6, exprUnary(AF));
                                                  AT(@3, @6, exprBinary(AND));
                                                  CALL(exprUnary(AG)); }
  | T_AG Expression                             { CALL(exprUnary(AG)); }
  | T_EF Expression                             { CALL(exprUnary(EF)); }
  | T_EG Expression                             { CALL(exprUnary(EG)); }
  | Expression T_LEADSTO Expression             { CALL(exprBinary(LEADS_TO)); }
  | 'A' '[' Expression 'U' Expression ']'       { CALL(exprBinary(A_UNTIL)); }
  | 'A' '[' Expression 'W' Expression ']'       { CALL(exprBinary(A_WEAK_UNTIL)); }
  ;

PropertyExpr:
    SubProperty                                 { CALL(property()); }
  | T_AG_MULT Expression                        { CALL(exprUnary(AG_ROBUST)); CALL(property()); }
  | T_EF_MULT Expression                        { CALL(exprUnary(EF_ROBUST)); CALL(property()); }
  | T_PMAX Expression                           { CALL(exprUnary(ROBUST_OTHER)); CALL(property()); }
  | T_SCENARIO ':' NonTypeId                    { CALL(scenario($3)); CALL(exprScenario($3)); CALL(property()); }
  | T_PROBA '[' BoundType ']' '(' PathType Expression ')' CmpGLE T_FLOATING
                                                { CALL(exprProbaQualitative($3, $6, $9, $10)); CALL(property()); }
  | T_PROBA '[' BoundType ']' '(' PathType Expression ')'
                                                { CALL(exprProbaQuantitative($3, $6, false)); CALL(property()); }
  | T_PROBA '[' BoundType ']' '(' Expression 'U' Expression ')'
                                                { CALL(exprProbaQuantitative($3, DIAMOND, true)); CALL(property()); }
  | T_PROBA '[' BoundType ']' '(' PathType Expression ')' T_GEQ T_PROBA '[' BoundType ']' '(' PathType Expression ')'
                                                { CALL(exprProbaCompare($3, $6, $12, $15)); CALL(property()); }
  | T_PROBA '[' BoundType ';' Expression ']' '(' PathType Expression ')'
                                                { CALL(exprProbaRuns($3, $8, false)); CALL(property()); }
  | T_PROBA '[' BoundType ';' Expression ']' '(' Expression 'U' Expression ')'
                                                { CALL(exprProbaRuns($3, DIAMOND, true)); CALL(property()); }
  | T_SIMULATE '[' BoundType SimulateRuns ']' '{' NonEmptyExpressionList '}'
                                                { CALL(exprSimulate($4, $3, $7, false, 0)); CALL(property()); }
  | T_SIMULATE '[' BoundType SimulateRuns ']' '{' NonEmptyExpressionList '}' ':' Expression
                                                { CALL(exprSimulate($4, $3, $7, true, 0)); CALL(property()); }
  | T_SIMULATE '[' BoundType SimulateRuns ']' '{' NonEmptyExpressionList '}' ':' T_NAT ':' Expression
                                                { CALL(exprSimulate($4, $3, $7, true, $10)); CALL(property()); }
  | T_SIMULATE T_NAT '[' BoundType ']' '{' NonEmptyExpressionList '}'
                                                { CALL(exprSimulate($2, $4, $7, false, 0)); CALL(property()); }
  | T_SIMULATE T_NAT '[' BoundType ']' '{' NonEmptyExpressionList '}' ':' Expression
                                                { CALL(exprSimulate($2, $4, $7, true, 0)); CALL(property()); }
  | T_SIMULATE T_NAT '[' BoundType ']' '{' NonEmptyExpressionList '}' ':' T_NAT ':' Expression
                                                { CALL(exprSimulate($2, $4, $7, true, $10)); CALL(property()); }
  | 'E' '[' BoundType ';' Expression ']' '(' Id ':' Expression ')'
                                                { CALL(exprProbaExpected($3, $8)); CALL(property()); }
  | T_PROBA MITLExpression                      { CALL(exprMitlFormula()); CALL(property()); }
  ;

MITLExpression:
    Expression                                  { CALL(exprMitlAtom()); }
  | '(' MITLExpression 'U' '[' T_NAT ';' T_NAT ']' MITLExpression ')'
                                                { CALL(exprMitlUntil($5, $7)); }
  | '(' MITLExpression 'R' '[' T_NAT ';' T_NAT ']' MITLExpression ')'
                                                { CALL(exprMitlRelease($5, $7)); }
  | '(' MITLExpression T_MITL_AND MITLExpression ')'
                                                { CALL(exprMitlConj()); }
  | '(' MITLExpression T_MITL_OR MITLExpression ')'
                                                { CALL(exprMitlDisj()); }
  | '(' T_MITL_NEXT MITLExpression ')'          { CALL(exprMitlNext()); }
  | '(' T_DIAMOND '[' T_NAT ';' T_NAT ']' MITLExpression ')'
                                                { AT(@1, @4, exprMitlDiamond($4, $6)); }
  | '(' T_BOX '[' T_NAT ';' T_NAT ']' MITLExpression ')'
                                                { AT(@1, @4, exprMitlBox($4, $6)); }
  ;

BoundType:
    T_LEQ Expression                            { $$ = 1; }
  | T_HASH T_LEQ Expression                     { $$ = 0; }
  | Expression T_LEQ Expression                 { $$ = 2; }
  ;

/* The newer dialect writes the run count of a simulation inside its bound; one run when absent. */
SimulateRuns:
    %empty                                      { $$ = 1; }
  | ';' T_NAT                                   { $$ = $2; }
  ;

CmpGLE:
    T_GEQ                                       { $$ = GE; }
  | T_LEQ                                       { $$ = LE; }
  ;

PathType:
    T_BOX                                       { $$ = BOX; }
  | T_DIAMOND                                   { $$ = DIAMOND; }
  ;

NonEmptyExpressionList:
    Expression                                  { $$ = 1; }
  | NonEmptyExpressionList ',' Expression       { $$ = $1 + 1; }
  ;

SupPrefix:
    T_SUP ':'                                   { CALL(exprTrue()); }
  | T_SUP '{' Expression '}' ':'
  ;

InfPrefix:
    T_INF ':'                                   { CALL(exprTrue()); }
  | T_INF '{' Expression '}' ':'
  ;

Property:
    %empty
  | PropertyExpr
  | SupPrefix NonEmptyExpressionList            { CALL(exprNary(LIST, $2)); CALL(exprBinary(SUP)); CALL(property()); }
  | InfPrefix NonEmptyExpressionList            { CALL(exprNary(LIST, $2)); CALL(exprBinary(INF)); CALL(property()); }
  ;

%%

namespace {

// Message keys of the parser's English messages; any other text is reported unchanged.
const char* messageKey(const char* english)
{
    static const char* const keys[][2] = {
        {"syntax error", "$syntax_error"},
        // The parser's stack is fixed: only a text nested too deeply exhausts it.
        {"memory exhausted", "$text_nested_too_deeply"},
        {"syntax error, unexpected %s", "$syntax_error: $unexpected %s"},
        {"syntax error: cannot back up", "$syntax_error: $cannot_back_up"},
        {"syntax error, unexpected %s, expecting %s", "$syntax_error: $unexpected %s, $expecting %s"},
        {"syntax error, unexpected %s, expecting %s or %s", "$syntax_error: $unexpected %s, $expecting %s $or %s"},
        {"syntax error, unexpected %s, expecting %s or %s or %s",
         "$syntax_error: $unexpected %s, $expecting %s $or %s $or %s"},
        {"syntax error, unexpected %s, expecting %s or %s or %s or %s",
         "$syntax_error: $unexpected %s, $expecting %s $or %s $or %s $or %s"},
    };
    for (const auto& key : keys) {
        if (std::strcmp(key[0], english) == 0) {
            return key[1];
        }
    }
    return english;
}

void report(const ZedaLocation& location, const std::string& message)
{
    ZEDA::ParserBuilder* b = builder();
    b->setPosition(static_cast<uint32_t>(location.first), static_cast<uint32_t>(location.last));
    b->handleFormattedError("%s", message.c_str());
}

std::string tokenName(yysymbol_kind_t symbol)
{
    if (symbol == YYSYMBOL_YYUNDEF) {
        return "$undefined";
    }
    std::string name = yysymbol_name(symbol);
    if (name == "'\\''") {
        return "'''";
    }
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"') {
        return name.substr(1, name.size() - 2);
    }
    return name;
}

/// The operators as written, by token.
const char* operatorText(int code)
{
    static const struct {
        int token;
        const char* text;
    } operators[] = {
        {T_ASSIGNMENT, "="}, {T_ASSPLUS, "+="}, {T_ASSMINUS, "-="}, {T_ASSMULT, "*="}, {T_ASSDIV, "/="},
        {T_ASSMOD, "%="}, {T_ASSOR, "|="}, {T_ASSAND, "&="}, {T_ASSXOR, "^="}, {T_ASSLSHIFT, "<<="},
        {T_ASSRSHIFT, ">>="}, {T_EXCLAM, "!"}, {T_INCREMENT, "++"}, {T_DECREMENT, "--"}, {T_PLUS, "+"},
        {T_MINUS, "-"}, {T_MULT, "*"}, {T_DIV, "/"}, {T_MOD, "%"}, {T_OR, "|"}, {T_XOR, "^"},
        {T_LSHIFT, "<<"}, {T_RSHIFT, ">>"}, {T_BOOL_AND, "&&"}, {T_BOOL_OR, "||"}, {T_LT, "<"},
        {T_LEQ, "<="}, {T_EQ, "=="}, {T_NEQ, "!="}, {T_GEQ, ">="}, {T_GT, ">"}, {T_MIN, "<?"},
        {T_MAX, ">?"}, {T_ARROW, "->"}, {T_UNCONTROL_ARROW, "-u->"}, {T_EF, "E<>"}, {T_EG, "E[]"},
        {T_AF, "A<>"}, {T_AG, "A[]"}, {T_LEADSTO, "-->"}, {T_EF_PLUS, "E<>+"}, {T_AG_PLUS, "A[]+"},
        {T_EF_MULT, "E<>*"}, {T_AG_MULT, "A[]*"}, {T_BOX, "[]"}, {T_DIAMOND, "<>"}, {T_HASH, "#"},
        {T_MITL_AND, "/\\"}, {T_MITL_OR, "\\/"},
    };
    for (const auto& entry : operators) {
        if (entry.token == code) {
            return entry.text;
        }
    }
    return nullptr;
}

/// A token as a user wrote it, for syntax errors: a keyword or operator in quotes, a name or number
/// with its text when it is the token just read (the lookahead), else by its kind.
std::string tokenText(yysymbol_kind_t symbol, bool lookahead)
{
    switch (symbol) {
    case YYSYMBOL_T_ID:
        return lookahead ? "identifier '" + std::string(zeda_lval.name) + "'" : "identifier";
    case YYSYMBOL_T_TYPENAME:
        return lookahead ? "type name '" + std::string(zeda_lval.name) + "'" : "type name";
    case YYSYMBOL_T_NAT:
        return lookahead ? "number '" + std::to_string(zeda_lval.number) + "'" : "number";
    case YYSYMBOL_T_POS_NEG_MAX:
        return "number '2147483648'";
    case YYSYMBOL_T_FLOATING:
        return "real number";
    case YYSYMBOL_T_ERROR:
        return "unreadable text";
    // Type words the scanner tells apart by what follows them, so they are not in the keyword table.
    case YYSYMBOL_T_DOUBLE:
        return "'double'";
    case YYSYMBOL_T_STRING:
        return "'string'";
    default:
        break;
    }
    if (symbol == YYTRANSLATE('\n')) {
        return "end of line";
    }
    // Only the error path asks: a search over the token codes is cheap enough.
    for (int code = 256; code <= YYMAXUTOK; ++code) {
        if (YYTRANSLATE(code) != symbol) {
            continue;
        }
        const char* text = ZEDA::keywordText(code);
        if (text == nullptr) {
            text = operatorText(code);
        }
        if (text != nullptr) {
            return std::string("'") + text + "'";
        }
        break;
    }
    return tokenName(symbol);
}

} // namespace

void zeda_error(const char* message)
{
    report(zeda_lloc, messageKey(message));
}

// Names the unexpected token and up to four expected ones, in token order.
static int yyreport_syntax_error(const yypcontext_t* context)
{
    constexpr int MAX_EXPECTED = 4;
    yysymbol_kind_t lookahead = yypcontext_token(context);
    if (lookahead == YYSYMBOL_YYEMPTY) {
        report(*yypcontext_location(context), messageKey("syntax error"));
        return 0;
    }
    yysymbol_kind_t expected[MAX_EXPECTED];
    int count = yypcontext_expected_tokens(context, expected, MAX_EXPECTED);
    if (count < 0) {
        return count;
    }
    static const char* const formats[] = {
        "syntax error, unexpected %s",
        "syntax error, unexpected %s, expecting %s",
        "syntax error, unexpected %s, expecting %s or %s",
        "syntax error, unexpected %s, expecting %s or %s or %s",
        "syntax error, unexpected %s, expecting %s or %s or %s or %s",
    };
    std::string key = messageKey(formats[count]);
    std::string message;
    int argument = 0;
    for (std::string::size_type i = 0; i < key.size(); ++i) {
        if (key[i] == '%' && i + 1 < key.size() && key[i + 1] == 's') {
            message += argument == 0 ? tokenText(lookahead, true) : tokenText(expected[argument - 1], false);
            ++argument;
            ++i;
        } else {
            message += key[i];
        }
    }
    report(*yypcontext_location(context), message);
    return 0;
}

namespace ZEDA::parser {

int runParser()
{
    std::unique_ptr<unsigned char[]> stacks[3];
    heapStacks = stacks;
    struct Release {
        ~Release() { heapStacks = nullptr; }
    } release;
    return zeda_parse();
}

void setStartLocation(int32_t first, int32_t last)
{
    zeda_lloc.first = first;
    zeda_lloc.last = last;
}

} // namespace ZEDA::parser
