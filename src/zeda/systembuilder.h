#pragma once

#include "zeda/statementbuilder.h"

#include <memory>
#include <string>
#include <vector>

namespace ZEDA {

/// The builder through which the model readers fill a parsed system: templates, locations,
/// branchpoints, edges, live sequence charts, instantiations, the system line with priorities,
/// progress measures, IO declarations, gantt charts and the system-level updates, on top of the
/// declaration, statement and expression operations of its bases.
///
/// One builder serves one model. It never rolls back: what an operation added before a later one
/// failed stays in the system. Model errors are reported to the system (or raised as TypeException
/// for the reader to report); operations called out of order raise Bug.
class SystemBuilder : public StatementBuilder {
public:
    explicit SystemBuilder(TimedAutomataSystem *system);
    ~SystemBuilder() override;

    void declProgress(bool hasGuard) override;
    void ganttDeclStart(const char *name) override;
    void ganttDeclSelect(const char *name) override;
    void ganttDeclEnd() override;
    void ganttStart() override;
    void ganttEntrySelect(const char *name) override;
    void ganttEntryEnd() override;
    void procBegin(const char *name, bool isTimedAutomaton, const std::string &type,
                   const std::string &mode) override;
    void procEnd() override;
    void procState(const char *name, bool hasInvariant, bool hasRate) override;
    void procStateCommit(const char *name) override;
    void procStateUrgent(const char *name) override;
    void procStateInit(const char *name) override;
    void procEdgeBegin(const char *from, const char *to, bool controllable, const char *actionName) override;
    void procEdgeEnd(const char *from, const char *to) override;
    void procSelect(const char *name) override;
    void procGuard() override;
    void procSync(int32_t syncKind) override;
    void procUpdate() override;
    void procProb() override;
    void procBranchpoint(const char *name) override;
    void procInstanceLine() override;
    void instanceName(const char *name, bool withArguments) override;
    void instanceNameBegin(const char *name) override;
    void instancNameEnd(const char *name, size_t arguments) override;
    void procMessage(const char *from, const char *to, int32_t location, bool inPrechart) override;
    void procMessage(int32_t syncKind) override;
    void procCondition(const std::vector<std::string> &anchors, int32_t location, bool inPrechart,
                       bool hot) override;
    void procCondition() override;
    void procLscUpdate(const char *anchor, int32_t location, bool inPrechart) override;
    void procLscUpdate() override;
    void hasPrechart(bool value) override;
    void exprSync(int32_t kind) override;
    void declIO(const char *instanceName, int32_t parameterCount, int32_t syncCount) override;
    void instantiationBegin(const char *name, size_t parameters, const char *templateName) override;
    void instantiationEnd(const char *name, size_t parameters, const char *templateName,
                          size_t arguments) override;
    void process(const char *name) override;
    void done() override;
    void beforeUpdate() override;
    void afterUpdate() override;
    void beginChanPriority() override;
    void addChanPriority(char separator) override;
    void defaultChanPriority() override;
    void incProcPriority() override;
    void procPriority(const char *name) override;

    variable_t *addVariable(type_t type, const char *name, expression_t initialiser) override;
    bool addFunction(type_t type, const char *name) override;

private:
    int32_t currentProcPriority;
    edge_t *currentEdge;
    std::unique_ptr<gantt_t> currentGantt;
    condition_t *currentCondition;
    update_t *currentUpdate;
    message_t *currentMessage;
    instanceLine_t *currentInstanceLine;
    iodecl_t *currentIODecl;
    /// Depth of the scope stack before the current template's scope was opened.
    size_t templateScopeDepth;

    /// The current template's declarations, or the global ones outside a template.
    declarations_t *currentDeclarations();
    /// Leaves the current template (and a function of it still open), closing every scope it opened.
    void closeTemplate();
    /// The template being built. Raises Bug outside a template.
    template_t &requireTemplate();
    /// Declares a select-style binding of the top type in the frame; with the empty frame only the type
    /// is consumed.
    void declareBinding(const char *name, frame_t target);
    /// Wraps a location's type in the mark (urgent or committed) unless it already carries the exclusive
    /// one; urgency and commitment live in the location symbol's type.
    void markLocation(const char *name, Constants::kind_t mark, Constants::kind_t exclusive);
    /// Resolves a name to a symbol whose type is of the kind.
    bool resolveKind(const char *name, Constants::kind_t kind, symbol_t &symbol);
    /// Resolves the name of an instance line of the current chart, as a chart element refers to it.
    bool resolveInstanceLine(const char *name, symbol_t &symbol);
    /// Pops the top n fragments into a vector in source order.
    std::vector<expression_t> popArguments(size_t n);
};

} // namespace ZEDA
