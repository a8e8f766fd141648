// Gantt charts.

#include "compiler/compiler.h"
#include "compiler/limits.h"
#include "compiler/symbol.h"
#include "model/system.h"

using namespace ZEDA;

namespace {

/// The bounds of the frame's bound variables; false when a range is empty.
bool bindingRanges(Compiler &compiler, const frame_t &frame, std::vector<int32_t> &lower,
                   std::vector<int32_t> &upper) {
    const uint32_t n = frame.empty() ? 0 : frame.getSize();
    lower.assign(n, 0);
    upper.assign(n, 0);
    for (uint32_t i = 0; i < n; ++i) {
        auto [lo, hi] = frame[int32_t(i)].getType().getRange();
        lower[i] = compiler.evaluateConstant(lo);
        upper[i] = compiler.evaluateConstant(hi);
        if (upper[i] < lower[i]) {
            return false;
        }
    }
    return true;
}

/// How many combinations of values the frame's bound variables take (0 when a range is empty).
uint64_t combinations(Compiler &compiler, const frame_t &frame) {
    std::vector<int32_t> lower;
    std::vector<int32_t> upper;
    if (!bindingRanges(compiler, frame, lower, upper)) {
        return 0;
    }
    uint64_t copies = 1;
    for (size_t i = 0; i < lower.size(); ++i) {
        copies = limits::multiplyCopies(copies, uint64_t(int64_t(upper[i]) - lower[i] + 1));
    }
    return copies;
}

/// Where an expansion over the frame is refused: the type of its first binding as written (the const
/// prefix that the builder adds to a binding spans the whole model).
base::position_t bindingPosition(const frame_t &frame) {
    type_t type = frame[0].getType();
    const base::position_t whole;
    while (type.getSize() > 0 && type.getPosition().start == whole.start &&
           type.getPosition().end == whole.end) {
        type = type[0];
    }
    return type.getPosition();
}

/// Every combination of values of the frame's bound variables, the first varying fastest; none when a
/// range is empty. The caller has held their number to the expansion limit.
std::vector<std::vector<int32_t>> enumerate(Compiler &compiler, const frame_t &frame) {
    std::vector<std::vector<int32_t>> result;
    std::vector<int32_t> lower;
    std::vector<int32_t> upper;
    if (!bindingRanges(compiler, frame, lower, upper)) {
        return result;
    }
    const size_t n = lower.size();
    std::vector<int32_t> values(lower);
    for (;;) {
        result.push_back(values);
        size_t digit = 0;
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

bool hasBindings(const frame_t &frame) {
    return !frame.empty() && frame.getSize() > 0;
}

} // namespace

void Compiler::compileGanttCharts(const std::list<gantt_t> &charts) {
    // Each chart of the working list keeps how many charts its declaration expanded into: their entries
    // are compiled that many times, which counts against the expansion limit with the entries' own
    // selects and the quantifiers inside them.
    struct Expanded {
        gantt_t chart;
        uint64_t copies;
        base::position_t position;
    };
    std::vector<Expanded> working;
    for (const gantt_t &chart : charts) {
        if (!hasBindings(chart.parameters)) {
            working.push_back({chart, 1, base::position_t()});
            continue;
        }
        const uint64_t copies = combinations(*this, chart.parameters);
        const base::position_t position = bindingPosition(chart.parameters);
        limits::checkExpansion(copies, position);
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
            working.push_back({expanded, copies, position});
        }
    }

    int32_t index = 0;
    for (const Expanded &expanded : working) {
        const gantt_t &chart = expanded.chart;
        const limits::ExpansionScope chartCopies(expansionCopies, expanded.copies, expanded.position);
        System::GanttDef def;
        def.name = chart.name;
        def.index = index;
        for (const ganttmap_t &entry : chart.entries) {
            if (!hasBindings(entry.parameters)) {
                base::Pointer<Expression> value = compileExpression(entry.mapping);
                def.entries.emplace_back(compileFormula(entry.predicate, nullptr), value);
                continue;
            }
            const limits::ExpansionScope entryCopies(expansionCopies, combinations(*this, entry.parameters),
                                                     bindingPosition(entry.parameters));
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
