// Gantt charts.

#include "compiler/compiler.h"
#include "compiler/symbol.h"
#include "model/system.h"

using namespace ZEDA;

namespace {

/// Every combination of values of the frame's bound variables, the first varying fastest; none when a
/// range is empty.
std::vector<std::vector<int32_t>> enumerate(Compiler &compiler, const frame_t &frame) {
    std::vector<std::vector<int32_t>> result;
    const uint32_t n = frame.empty() ? 0 : frame.getSize();
    std::vector<int32_t> lower(n);
    std::vector<int32_t> upper(n);
    for (uint32_t i = 0; i < n; ++i) {
        auto [lo, hi] = frame[int32_t(i)].getType().getRange();
        lower[i] = compiler.evaluateConstant(lo);
        upper[i] = compiler.evaluateConstant(hi);
        if (upper[i] < lower[i]) {
            return result;
        }
    }
    std::vector<int32_t> values(lower);
    for (;;) {
        result.push_back(values);
        uint32_t digit = 0;
        while (digit < n) {
            if (values[digit] < upper[digit]) {
                ++values[digit];
                break;
            }
            values[digit] = lower[digit];
            ++digit;
        }
        if (digit == n) {
            return result;
        }
    }
}

} // namespace

void Compiler::compileGanttCharts(const std::list<gantt_t> &charts) {
    std::vector<gantt_t> working;
    for (const gantt_t &chart : charts) {
        if (chart.parameters.empty() || chart.parameters.getSize() == 0) {
            working.push_back(chart);
            continue;
        }
        for (const std::vector<int32_t> &values : enumerate(*this, chart.parameters)) {
            gantt_t expanded;
            expanded.name = chart.name + "(";
            for (size_t i = 0; i < values.size(); ++i) {
                expanded.name += (i > 0 ? "," : "") + std::to_string(values[i]);
            }
            expanded.name += ")";
            for (const ganttmap_t &entry : chart.entries) {
                ganttmap_t copy = entry;
                for (size_t i = 0; i < values.size(); ++i) {
                    const symbol_t parameter = chart.parameters[int32_t(i)];
                    copy.predicate = substitute(copy.predicate, parameter, values[i]);
                    copy.mapping = substitute(copy.mapping, parameter, values[i]);
                }
                expanded.entries.push_back(copy);
            }
            working.push_back(expanded);
        }
    }

    int32_t index = 0;
    for (const gantt_t &chart : working) {
        System::GanttDef def;
        def.name = chart.name;
        def.index = index;
        for (const ganttmap_t &entry : chart.entries) {
            if (entry.parameters.empty() || entry.parameters.getSize() == 0) {
                base::Pointer<Expression> value = compileExpression(entry.mapping);
                def.entries.emplace_back(compileFormula(entry.predicate, nullptr), value);
                continue;
            }
            for (const std::vector<int32_t> &values : enumerate(*this, entry.parameters)) {
                expression_t predicate = entry.predicate;
                expression_t mapping = entry.mapping;
                for (size_t i = 0; i < values.size(); ++i) {
                    const symbol_t binding = entry.parameters[int32_t(i)];
                    predicate = substitute(predicate, binding, values[i]);
                    mapping = substitute(mapping, binding, values[i]);
                }
                base::Pointer<Expression> value = compileExpression(mapping);
                def.entries.emplace_back(compileFormula(predicate, nullptr), value);
            }
        }
        system->getGanttCharts().push_back(def);
        ++index;
    }
}
