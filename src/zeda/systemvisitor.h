#pragma once

#include "zeda/system.h"

namespace ZEDA {

/// Visitor over a parsed system, driven by TimedAutomataSystem::accept. Every operation defaults to doing
/// nothing; visitTemplateBefore answers true, so the default walk enters every template. The records passed
/// are the system's own, so a visitor may change their fields, but must not add or remove templates,
/// symbols or list elements during the walk.
///
/// Walk order: visitSystemBefore; the global frame's symbols (typedefs, variables, locations, functions,
/// instance lines, in declaration order); for each template: visitTemplateBefore, then (when it answered
/// true) the template frame's symbols, its edges, messages, updates and conditions, and
/// visitTemplateAfter; the global frame again for processes and instances (templates included); the
/// global IO declarations, progress measures and gantt charts; visitSystemAfter.
class SystemVisitor {
public:
    virtual ~SystemVisitor() = default;
    virtual void visitSystemBefore(TimedAutomataSystem *) {}
    virtual void visitSystemAfter(TimedAutomataSystem *) {}
    virtual void visitVariable(variable_t &) {}
    virtual bool visitTemplateBefore(template_t &) { return true; }
    virtual void visitTemplateAfter(template_t &) {}
    virtual void visitState(state_t &) {}
    virtual void visitEdge(edge_t &) {}
    virtual void visitInstance(instance_t &) {}
    virtual void visitProcess(instance_t &) {}
    virtual void visitFunction(function_t &) {}
    virtual void visitTypeDef(symbol_t) {}
    virtual void visitIODecl(iodecl_t &) {}
    virtual void visitProgressMeasure(progress_t &) {}
    virtual void visitGanttChart(gantt_t &) {}
    virtual void visitInstanceLine(instanceLine_t &) {}
    virtual void visitMessage(message_t &) {}
    virtual void visitCondition(condition_t &) {}
    virtual void visitUpdate(update_t &) {}
};

} // namespace ZEDA
