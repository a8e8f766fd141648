/*
 * Turns a sequence of parser callbacks into records of the system. Operands wait on the expression
 * stack, declared parameters in `params` and open scopes in `frames`; a callback takes what it
 * needs from there, so the order of calls must follow the order in which the operands were pushed.
 * Begin and end callbacks work in pairs, the first pushing a scope and the second popping it.
 * Later label callbacks reach their edge, message, condition or update through a "current"
 * pointer. When an element is refused that pointer stays null, and its labels are still popped but
 * stored nowhere, which keeps the stack balanced for what follows.
 */
#include "zeda/systembuilder.h"

#include "base/exceptions.h"

#include <algorithm>
#include <boost/format.hpp>

namespace ZEDA {

using namespace Constants;

namespace {

const position_t WHOLE_MODEL;

// The format must use %1% and no higher placeholder, since boost throws when the arguments do not
// match. The name goes in as an argument, so a percent sign inside it is not interpreted.
std::string withName(const char *format, const std::string &name) {
    return boost::str(boost::format(format) % name);
}

} // namespace

// The initial scope depth is only a start value: procBegin sets it before closeTemplate reads it.
SystemBuilder::SystemBuilder(TimedAutomataSystem *system)
    : StatementBuilder(system), currentProcPriority(0), currentEdge(nullptr), currentCondition(nullptr),
      currentUpdate(nullptr), currentMessage(nullptr), currentInstanceLine(nullptr), currentIODecl(nullptr),
      templateScopeDepth(1) {}

SystemBuilder::~SystemBuilder() = default;

// A template is itself a declarations block, so the pointer converts to that base. Variables,
// functions, progress measures and gantt charts all find their destination through this choice.
declarations_t *SystemBuilder::currentDeclarations() {
    if (currentTemplate != nullptr) {
        return currentTemplate;
    }
    return &system->getGlobals();
}

// Bug stands for callbacks arriving in the wrong order, in contrast to mistakes in the model,
// which go through handleError or TypeException.
template_t &SystemBuilder::requireTemplate() {
    if (currentTemplate == nullptr) {
        throw Bug("SystemBuilder: template element outside a template");
    }
    return *currentTemplate;
}

// On a false answer the symbol may still hold a match of another kind, so callers must not use it
// then.
bool SystemBuilder::resolveKind(const char *name, kind_t kind, symbol_t &symbol) {
    return resolve(name, symbol) && symbol.getType().is(kind);
}

bool SystemBuilder::resolveInstanceLine(const char *name, symbol_t &symbol) {
    if (resolveKind(name, INSTANCE_LINE, symbol)) {
        return true;
    }
    // A chart element names its instance line by the text the line was given ("P(1, 2)", "P(i+1)", a
    // name with blanks around it), while the line's symbol is named by its parsed form ("P(1,2)",
    // "P(i + 1)"): the two are the same name when they differ only in blanks.
    auto withoutBlanks = [](const std::string &text) {
        std::string result;
        for (char c : text) {
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\v' && c != '\f') {
                result += c;
            }
        }
        return result;
    };
    const std::string key = withoutBlanks(name);
    // Only the lines of the current chart are compared, and the first match in order of addition
    // wins. A line has no symbol until instanceName gives it one, hence the test for an empty
    // symbol.
    for (const instanceLine_t &line : requireTemplate().instanceLines) {
        if (!line.symbol.empty() && withoutBlanks(line.symbol.getName()) == key) {
            symbol = line.symbol;
            return true;
        }
    }
    return false;
}

std::vector<expression_t> SystemBuilder::popArguments(size_t n) {
    // Without this check the iterator arithmetic below would reach before the start of the stack.
    if (n > fragments.size()) {
        throw Bug("SystemBuilder: expression stack holds too few arguments");
    }
    // Copied before the pop and in the order pushed: with a, b, c on the stack and n = 2 the
    // result is b, c and a remains.
    std::vector<expression_t> arguments(fragments.end() - n, fragments.end());
    fragments.pop(static_cast<uint32_t>(n));
    return arguments;
}

// Declarations

variable_t *SystemBuilder::addVariable(type_t type, const char *name, expression_t initialiser) {
    // An open function takes precedence over the template around it, and its variables are
    // declared in the innermost scope, so nested blocks keep their names apart.
    if (currentFun != nullptr) {
        return system->addVariable(currentFun, frames.back(), type, name, initialiser);
    }
    return system->addVariable(currentDeclarations(), type, name, initialiser);
}

bool SystemBuilder::addFunction(type_t type, const char *name) {
    // currentFun is set even when the answer is false for a duplicate name, so the body that
    // follows still has a function to go into.
    return currentDeclarations()->addFunction(type, name, currentFun);
}

void SystemBuilder::declareBinding(const char *name, frame_t target) {
    // The type is popped before anything is decided, because the caller has pushed it even for a
    // refused edge. Such an edge arrives here as a default frame, and the binding is then dropped.
    type_t type = popType();
    if (target.empty()) {
        return;
    }
    // A binding is made constant; a type that already is constant is not wrapped a second time.
    if (!type.is(CONSTANT)) {
        type = type_t::createPrefix(type, CONSTANT, WHOLE_MODEL);
    }
    // The tests narrow down in steps. A plain int passes this one but has no bounds and ends at
    // "$Range_expected", whereas int[0,3] goes on to be declared. A refused binding is not added
    // to the frame.
    if (!type.is(SCALAR) && !type.is(INT)) {
        handleError("$Scalar_set_or_integer_expected");
    } else if (type.is(RANGE)) {
        symbol_t shadowed;
        // Both stay, so the expansion keeps its shape; which of the two the edge reads cannot be told.
        if (target.getIndexOf(name) != -1) {
            handleError(withName("$Duplicate_definition_of %1%", name));
        } else if (resolve(name, shadowed)) {
            // Reached only when the target frame itself lacks the name, so hiding a name of an
            // outer scope is a warning and not an error.
            handleWarning(withName("%1% $shadows_a_variable", name));
        }
        target.addSymbol(name, type, nullptr);
    } else {
        handleError("$Range_expected");
    }
}

// Templates, locations and edges

void SystemBuilder::procBegin(const char *name, bool isTimedAutomaton, const std::string &type,
                              const std::string &mode) {
    // Error recovery may have dropped the end of the previous template or of a global function.
    if (currentTemplate != nullptr) {
        closeTemplate();
    } else if (!blocks.empty()) {
        closeFunction();
    }
    // Must follow the closing above, so that the innermost frame is again the one outside the
    // earlier template. A duplicate is reported but the template is still created, which gives its
    // elements a place to go.
    if (frames.back().getIndexOf(name) != -1) {
        handleError(withName("$Duplicate_definition_of %1%", name));
    }
    // A template counts as a chart when the caller says so or when its name is listed in
    // lscTemplateNames.
    bool isChart = !isTimedAutomaton || std::find(lscTemplateNames.begin(), lscTemplateNames.end(), name) !=
                                            lscTemplateNames.end();
    template_t &created = isChart ? system->addTemplate(name, params, false, type, mode)
                                  : system->addTemplate(name, params, true, "", "");
    currentTemplate = &created;
    // Elements of an earlier template must never receive this template's labels.
    currentEdge = nullptr;
    currentMessage = nullptr;
    currentCondition = nullptr;
    currentUpdate = nullptr;
    currentInstanceLine = nullptr;
    // Taken before the push, so that closing also removes the template's own frame. With one frame
    // open the depth is 1, the template makes it 2 and a leftover edge scope 3; closeTemplate pops
    // back to 1.
    templateScopeDepth = frames.size();
    pushFrame(created.frame);
    // The new template has taken these parameters. A fresh frame keeps them out of the next
    // template or instantiation.
    params = frame_t::createFrame();
}

void SystemBuilder::procEnd() {
    requireTemplate();
    closeTemplate();
}

void SystemBuilder::closeTemplate() {
    if (!blocks.empty()) {
        closeFunction(); // a function of the template left open by error recovery
    }
    currentTemplate = nullptr;
    currentEdge = nullptr;
    currentMessage = nullptr;
    currentCondition = nullptr;
    currentUpdate = nullptr;
    currentInstanceLine = nullptr;
    // Also the scopes of edges whose end the reader skipped after a syntax error.
    while (frames.size() > templateScopeDepth) {
        popFrame();
    }
}

void SystemBuilder::procState(const char *name, bool hasInvariant, bool hasRate) {
    template_t &current = requireTemplate();
    // The rate was pushed after the invariant and therefore comes off first. Both are popped
    // before addLocation, which may throw on a duplicate name, so the stack is balanced even then.
    expression_t rate = hasRate ? popExpression() : expression_t();
    expression_t invariant = hasInvariant ? popExpression() : expression_t();
    current.addLocation(name, invariant, rate);
}

void SystemBuilder::procStateUrgent(const char *name) {
    markLocation(name, URGENT, COMMITTED);
}

void SystemBuilder::procStateCommit(const char *name) {
    markLocation(name, COMMITTED, URGENT);
}

void SystemBuilder::markLocation(const char *name, kind_t mark, kind_t exclusive) {
    symbol_t symbol;
    if (!resolveKind(name, LOCATION, symbol)) {
        handleError("$Location_expected");
    } else if (symbol.getType().is(exclusive)) {
        // The marks are prefixes on the symbol's type, so the conflict is found whichever of the
        // two marks came first. The location keeps the earlier one.
        handleError("$States_cannot_be_committed_and_urgent_at_the_same_time");
    } else {
        symbol.setType(type_t::createPrefix(symbol.getType(), mark, position));
    }
}

void SystemBuilder::procStateInit(const char *name) {
    template_t &current = requireTemplate();
    symbol_t symbol;
    if (resolveKind(name, LOCATION, symbol)) {
        // A later call replaces the earlier choice, while an unknown name leaves it untouched.
        current.initialLocation = symbol;
    } else {
        handleError("$Location_expected");
    }
}

void SystemBuilder::procBranchpoint(const char *name) {
    requireTemplate().addBranchpoint(name);
}

void SystemBuilder::procEdgeBegin(const char *from, const char *to, bool controllable,
                                  const char *actionName) {
    template_t &current = requireTemplate();
    // Cleared before the ends are checked: after either early return the label callbacks must find
    // no edge, or they would write to the previous one.
    currentEdge = nullptr;
    auto accepted = [this](const char *name, symbol_t &symbol) {
        return resolve(name, symbol) && (symbol.getType().is(LOCATION) || symbol.getType().is(BRANCHPOINT));
    };
    symbol_t source;
    symbol_t target;
    if (!accepted(from, source)) {
        // An edge written without a source (or with an unknown one) is refused; its labels are dropped.
        handleError("$No_such_location_or_branchpoint_(source)");
        // A refused edge needs a scope too, because procEdgeEnd pops one in every case.
        pushFrame(frame_t::createFrame(frames.back()));
        return;
    }
    if (!accepted(to, target)) {
        handleError("$No_such_location_or_branchpoint_(destination)");
        pushFrame(frame_t::createFrame(frames.back()));
        return;
    }
    edge_t &edge = current.addEdge(source, target, controllable, actionName);
    // An edge without labels keeps these defaults: a guard that holds, an assignment without
    // effect and a weight of 1. The synchronisation stays empty until procSync.
    edge.guard = makeConstant(1);
    edge.assignment = makeConstant(1);
    edge.probability = makeConstant(1);
    // The parent is the enclosing scope, so labels see the template's names as well as the select
    // bindings. Bindings must be declared before the labels that use them.
    edge.select = frame_t::createFrame(frames.back());
    pushFrame(edge.select);
    currentEdge = &edge;
}

void SystemBuilder::procEdgeEnd(const char *, const char *) {
    // Only the scope ends here; currentEdge stays set until the next procEdgeBegin or the end of
    // the template.
    popFrame();
}

void SystemBuilder::procSelect(const char *name) {
    declareBinding(name, currentEdge != nullptr ? currentEdge->select : frame_t());
}

void SystemBuilder::procGuard() {
    // The pop comes before the test for an edge, here and in procSync, procUpdate and procProb,
    // since the expression is on the stack even when the edge was refused.
    expression_t guard = popExpression();
    if (currentEdge != nullptr) {
        currentEdge->guard = guard;
    }
}

void SystemBuilder::procSync(int32_t syncKind) {
    expression_t channel = popExpression();
    if (currentEdge != nullptr) {
        currentEdge->sync = expression_t::createSync(channel, syncKind, position);
    }
}

void SystemBuilder::procUpdate() {
    expression_t update = popExpression();
    if (currentEdge != nullptr) {
        currentEdge->assignment = update;
    }
}

void SystemBuilder::procProb() {
    expression_t probability = popExpression();
    if (currentEdge != nullptr) {
        currentEdge->probability = probability;
    }
}

// Live sequence charts

void SystemBuilder::procInstanceLine() {
    // The new line has no name yet; instanceName or instancNameEnd must follow to give it a
    // symbol.
    currentInstanceLine = &requireTemplate().addInstanceLine();
}

void SystemBuilder::instanceName(const char *name, bool withArguments) {
    template_t &current = requireTemplate();
    if (currentInstanceLine == nullptr) {
        throw Bug("SystemBuilder::instanceName without an instance line");
    }
    std::string text = name;
    symbol_t instance;
    if (withArguments) {
        // Only the part before the bracket is looked up, "P" for "P(1,2)". A text without a
        // bracket is looked up whole.
        if (!resolve(text.substr(0, text.find('(')), instance) || instance.getType().getKind() != INSTANCE) {
            handleError("$Not_a_template");
        }
    } else if (resolve(text, instance) && instance.getType().getKind() == INSTANCE) {
        // An instance that still has parameters cannot be named without arguments. A name that is
        // no instance at all passes this branch without an error.
        auto *record = static_cast<instance_t *>(instance.getData());
        if (record != nullptr && record->parameters.getSize() > 0) {
            handleError("$Wrong_number_of_arguments_in_instance_line_name");
        }
    }
    // Done even after an error above, so that messages and conditions naming this line can still
    // be resolved. The line is the symbol's user data.
    currentInstanceLine->symbol =
        current.frame.addSymbol(text, type_t::create(INSTANCE_LINE, WHOLE_MODEL), currentInstanceLine);
}

void SystemBuilder::instanceNameBegin(const char *) {
    // The argument expressions are parsed between this call and instancNameEnd and may use the
    // pending parameters, so these are put into a scope of their own.
    frame_t scope = frame_t::createFrame(frames.back());
    scope.add(params);
    pushFrame(scope);
    params = frame_t::createFrame();
}

void SystemBuilder::instancNameEnd(const char *name, size_t arguments) {
    // The frame pushed by instanceNameBegin becomes the parameters of the line, so it has to be
    // fetched before the pop.
    frame_t kept = frames.back();
    popFrame();
    symbol_t symbol;
    if (!resolve(name, symbol) || symbol.getType().getKind() != INSTANCE) {
        // Each early return removes exactly the announced arguments, otherwise they would be taken
        // as operands of a later callback.
        fragments.pop(static_cast<uint32_t>(arguments));
        return;
    }
    // The size of the instance type is the number of arguments still expected.
    size_t free = symbol.getType().getSize();
    if (arguments != free) {
        handleError(arguments < free ? "$Too_few_arguments" : "$Too_many_arguments");
        fragments.pop(static_cast<uint32_t>(arguments));
        return;
    }
    if (currentInstanceLine == nullptr) {
        throw Bug("SystemBuilder::instancNameEnd without an instance line");
    }
    std::vector<expression_t> args = popArguments(arguments);
    // The name is rebuilt from the parsed arguments, not from the text read: the arguments 1 and 2
    // of P give "P(1,2)". resolveInstanceLine depends on this form.
    std::string text = std::string(name) + "(";
    for (size_t i = 0; i < args.size(); ++i) {
        text += (i > 0 ? "," : "") + args[i].toString(false);
    }
    text += ")";
    instanceName(text.c_str(), true);

    auto *instance = static_cast<instance_t *>(symbol.getData());
    currentInstanceLine->addParameters(*instance, kept, args);
    for (size_t i = 0; i < free && i < instance->parameters.getSize(); ++i) {
        // A restriction passes from a parameter to whatever its argument depends on. If the
        // restricted parameter n receives M + 1, M becomes restricted for the line.
        if (instance->restricted.count(instance->parameters[static_cast<int32_t>(i)]) > 0) {
            collectDependencyClosure(currentInstanceLine->restricted, args[i]);
        }
    }
}

void SystemBuilder::procMessage(const char *from, const char *to, int32_t location, bool inPrechart) {
    template_t &current = requireTemplate();
    // After either refusal below, the label callback that follows finds no message and drops its
    // expression. An unknown source also ends the check before the destination is looked at.
    currentMessage = nullptr;
    symbol_t source;
    symbol_t target;
    if (!resolveInstanceLine(from, source)) {
        handleError("$No_such_instance_line_(source)");
        return;
    }
    if (!resolveInstanceLine(to, target)) {
        handleError("$No_such_instance_line_(destination)");
        return;
    }
    currentMessage = &current.addMessage(source, target, location, inPrechart);
}

void SystemBuilder::procMessage(int32_t syncKind) {
    expression_t channel = popExpression();
    if (currentMessage != nullptr) {
        // The label arrives in a separate callback, so it applies to the message begun last.
        currentMessage->label = expression_t::createSync(channel, syncKind, position);
    }
}

void SystemBuilder::procCondition(const std::vector<std::string> &anchors, int32_t location, bool inPrechart,
                                  bool hot) {
    template_t &current = requireTemplate();
    currentCondition = nullptr;
    std::vector<symbol_t> lines;
    bool valid = true;
    // All anchors are checked even after a failure, so each unknown one gets its own error. A
    // single bad anchor is enough to refuse the condition.
    for (const std::string &anchor : anchors) {
        symbol_t line;
        if (resolveInstanceLine(anchor.c_str(), line)) {
            lines.push_back(line);
        } else {
            handleError("$No_such_instance_line_(anchor)");
            valid = false;
        }
    }
    // Must precede addCondition, which receives the corrected flag.
    if (inPrechart && hot) {
        handleWarning("$In_the_prechart_all_conditions_are_cold");
        hot = false;
    }
    if (valid) {
        currentCondition = &current.addCondition(lines, location, inPrechart, hot);
        // Holds unless a label follows; the procCondition without parameters then replaces it.
        currentCondition->label = makeConstant(1);
    }
}

void SystemBuilder::procCondition() {
    expression_t label = popExpression();
    if (currentCondition != nullptr) {
        currentCondition->label = label;
    }
}

void SystemBuilder::procLscUpdate(const char *anchor, int32_t location, bool inPrechart) {
    template_t &current = requireTemplate();
    currentUpdate = nullptr;
    symbol_t line;
    if (!resolveInstanceLine(anchor, line)) {
        handleError("$No_such_instance_line_(anchor)");
        return;
    }
    currentUpdate = &current.addUpdate(line, location, inPrechart);
    // The default for an update without a label; the procLscUpdate without parameters overwrites
    // it.
    currentUpdate->label = makeConstant(1);
}

void SystemBuilder::procLscUpdate() {
    expression_t label = popExpression();
    if (currentUpdate != nullptr) {
        currentUpdate->label = label;
    }
}

void SystemBuilder::hasPrechart(bool value) {
    requireTemplate().hasPrechart = value;
}

// Instantiations and the system line

void SystemBuilder::instantiationBegin(const char *name, size_t, const char *templateName) {
    // A duplicate or an unknown template is reported here, yet the scope is still pushed, because
    // instantiationEnd pops one in every case.
    if (frames.back().getIndexOf(name) != -1) {
        handleError(withName("$Duplicate_definition_of %1%", name));
    }
    symbol_t symbol;
    if (!resolve(templateName, symbol) ||
        (symbol.getType().getKind() != INSTANCE && symbol.getType().getKind() != LSC_INSTANCE)) {
        handleError("$Not_a_template");
    }
    // The argument expressions see the instantiation's own parameters.
    frame_t scope = frame_t::createFrame(frames.back());
    scope.add(params);
    pushFrame(scope);
    params = frame_t::createFrame();
}

void SystemBuilder::instantiationEnd(const char *name, size_t, const char *templateName, size_t arguments) {
    // Holds the instantiation's own parameters, which the new instance takes over, and is fetched
    // before its scope goes.
    frame_t kept = frames.back();
    popFrame();
    symbol_t symbol;
    // Stays UNKNOWN for an unresolved name, so that one test below covers both a missing name and
    // a wrong kind. No message is needed there, as instantiationBegin has reported it.
    kind_t kind = UNKNOWN;
    if (resolve(templateName, symbol)) {
        kind = symbol.getType().getKind();
    }
    if (kind != INSTANCE && kind != LSC_INSTANCE) {
        fragments.pop(static_cast<uint32_t>(arguments));
        return;
    }
    auto *source = static_cast<instance_t *>(symbol.getData());
    size_t free = symbol.getType().getSize();
    if (arguments != free) {
        handleError(arguments < free ? "$Too_few_arguments" : "$Too_many_arguments");
        fragments.pop(static_cast<uint32_t>(arguments));
        return;
    }
    std::vector<expression_t> args = popArguments(arguments);
    // The kind of the source decides which list receives the result, so an instance of a chart is
    // a chart instance again.
    instance_t *created = kind == INSTANCE ? system->addInstance(name, *source, kept, args)
                                           : system->addLscInstance(name, *source, kept, args);
    // Unbound parameters stand first in the source's frame, so args[i] belongs to parameters[i].
    // With two free parameters of which only the second is restricted, only the symbols behind
    // args[1] are collected.
    for (size_t i = 0; i < free && i < source->parameters.getSize(); ++i) {
        if (source->restricted.count(source->parameters[static_cast<int32_t>(i)]) > 0) {
            collectDependencyClosure(created->restricted, args[i]);
        }
    }
}

void SystemBuilder::process(const char *name) {
    symbol_t symbol;
    if (!resolve(name, symbol)) {
        // Throws instead of calling handleError, so neither the process nor its priority is
        // recorded.
        throw TypeException(withName("$No_such_process: %1%", name));
    }
    // Chart instances have a kind of their own and are refused here.
    if (symbol.getType().getKind() != INSTANCE) {
        throw TypeException(withName("$Not_a_template: %1%", symbol.getName()));
    }
    system->addProcess(*static_cast<instance_t *>(symbol.getData()));
    // The process takes the level reached so far on the system line.
    procPriority(name);
}

void SystemBuilder::done() {}

void SystemBuilder::incProcPriority() {
    // Called between groups of processes: A and B, then this call, then C store 0, 0 and 1.
    // Without any call all levels stay 0, which does not set the system's priorities flag.
    ++currentProcPriority;
}

void SystemBuilder::procPriority(const char *name) {
    symbol_t symbol;
    if (resolve(name, symbol)) {
        system->setProcPriority(name, currentProcPriority);
    } else {
        handleError(withName("$No_such_process: %1%", name));
    }
}

void SystemBuilder::beginChanPriority() {
    // The head may be the empty expression pushed by defaultChanPriority.
    system->beginChanPriority(popExpression());
}

void SystemBuilder::addChanPriority(char separator) {
    // Checked before the pop, so a call out of order leaves the stack as it was.
    if (system->getChanPriorities().empty()) {
        throw Bug("SystemBuilder::addChanPriority without an open channel priority line");
    }
    system->addChanPriority(separator, popExpression());
}

void SystemBuilder::defaultChanPriority() {
    // The default takes a place on the stack like a channel, so beginChanPriority and
    // addChanPriority need no separate case for it.
    fragments.push_back(expression_t());
}

void SystemBuilder::beforeUpdate() {
    system->setBeforeUpdate(popExpression());
}

void SystemBuilder::afterUpdate() {
    system->setAfterUpdate(popExpression());
}

// Progress measures, IO declarations and gantt charts

void SystemBuilder::declProgress(bool hasGuard) {
    // The measure was pushed last and comes off first; swapping these two lines would exchange it
    // with the guard.
    expression_t measure = popExpression();
    expression_t guard = hasGuard ? popExpression() : expression_t();
    system->addProgressMeasure(currentDeclarations(), guard, measure);
}

void SystemBuilder::exprSync(int32_t kind) {
    expression_t sync = popExpression();
    // The first synchronisation opens the declaration and further ones join it until declIO closes
    // it. That is why the instance name is filled in last.
    if (currentIODecl == nullptr) {
        currentIODecl = &system->addIODecl();
    }
    switch (kind) {
    case 0:
        currentIODecl->inputs.push_back(sync);
        break;
    case 1:
        currentIODecl->outputs.push_back(sync);
        break;
    case 2:
        currentIODecl->csp.push_back(sync);
        break;
    // Any other kind is popped but stored nowhere.
    default:
        break;
    }
}

void SystemBuilder::declIO(const char *instanceName, int32_t parameterCount, int32_t) {
    if (currentIODecl == nullptr) {
        throw Bug("SystemBuilder::declIO without synchronisations");
    }
    // The parameters of an IO declaration are declared into the parameter frame, not pushed as
    // expressions, and they are no argument values: take them out of the frame so they do not become
    // parameters of the next template or instantiation, and pop nothing.
    if (parameterCount < 0 || static_cast<uint32_t>(parameterCount) > params.getSize()) {
        throw Bug("SystemBuilder::declIO: fewer parameters declared than announced");
    }
    currentIODecl->instanceName = instanceName;
    params = frame_t::createFrame();
    // Makes the next exprSync open a new declaration instead of extending this one.
    currentIODecl = nullptr;
}

void SystemBuilder::ganttDeclStart(const char *name) {
    // The chart is built aside and reaches the declarations only in ganttDeclEnd. Starting another
    // one discards a chart that was never ended.
    currentGantt = std::make_unique<gantt_t>();
    currentGantt->name = name;
    // This scope collects the chart's own bindings and stays open across all its entries.
    pushFrame(frame_t::createFrame(frames.back()));
}

void SystemBuilder::ganttDeclSelect(const char *name) {
    declareBinding(name, frames.back());
}

void SystemBuilder::ganttStart() {
    // Nested in the chart's scope, so an entry's expressions see the chart's bindings in addition
    // to their own.
    pushFrame(frame_t::createFrame(frames.back()));
}

void SystemBuilder::ganttEntrySelect(const char *name) {
    declareBinding(name, frames.back());
}

void SystemBuilder::ganttEntryEnd() {
    if (!currentGantt) {
        throw Bug("SystemBuilder::ganttEntryEnd outside a gantt chart");
    }
    // The predicate was pushed before the mapping, hence the reversed order of the pops.
    expression_t mapping = popExpression();
    expression_t predicate = popExpression();
    // Reads the innermost frame, so it must come before the pop; afterwards that frame would be
    // the chart's.
    currentGantt->entries.push_back(ganttmap_t{frames.back(), predicate, mapping});
    popFrame();
}

void SystemBuilder::ganttDeclEnd() {
    if (!currentGantt) {
        throw Bug("SystemBuilder::ganttDeclEnd outside a gantt chart");
    }
    // By now each entry has popped its own scope, so the innermost frame is the one from
    // ganttDeclStart.
    currentGantt->parameters = frames.back();
    popFrame();
    system->addGantt(currentDeclarations(), *currentGantt);
    currentGantt.reset();
}

} // namespace ZEDA
