// Gantt charts.

#include "compiler/compiler.h"
#include "compiler/limits.h"
#include "compiler/symbol.h"
#include "model/system.h"

using namespace ZEDA;

namespace {

/// The ranges of a frame's bound variables, read once for counting and enumerating.
struct Bindings {
    std::vector<int32_t> lower;
    std::vector<int32_t> upper;
    bool empty = false; ///< some range holds no value
    base::position_t position;

    Bindings(Compiler &compiler, const frame_t &frame) {
        const uint32_t n = frame.empty() ? 0 : frame.getSize();
        for (uint32_t i = 0; i < n; ++i) {
            auto [lo, hi] = frame[int32_t(i)].getType().getRange();
            lower.push_back(compiler.evaluateConstant(lo));
            upper.push_back(compiler.evaluateConstant(hi));
            if (upper[i] < lower[i]) {
                empty = true;
                break;
            }
        }
        if (n > 0) {
            position = positionOf(frame);
        }
    }

    uint64_t combinations() const { return empty ? 0 : limits::rangeCombinations(lower, upper); }

    /// Every combination of values, the first varying fastest; none when a range is empty. The caller
    /// has held their number to the expansion limit.
    std::vector<std::vector<int32_t>> enumerate() const {
        std::vector<std::vector<int32_t>> result;
        if (empty) {
            return result;
        }
        std::vector<int32_t> values(lower);
        do {
            result.push_back(values);
        } while (limits::nextCombination(values, lower, upper));
        return result;
    }

private:
    /// Where an expansion over the frame is refused: the type of its first binding as written (the
    /// const prefix that the builder adds to a binding spans the whole model).
    static base::position_t positionOf(const frame_t &frame) {
        type_t type = frame[0].getType();
        const base::position_t whole;
        while (type.getSize() > 0 && type.getPosition().start == whole.start &&
               type.getPosition().end == whole.end) {
            type = type[0];
        }
        return type.getPosition();
    }
};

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
        const Bindings bindings(*this, chart.parameters);
        const uint64_t copies = bindings.combinations();
        limits::checkExpansion(copies, bindings.position);
        for (const std::vector<int32_t> &values : bindings.enumerate()) {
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
            working.push_back({expanded, copies, bindings.position});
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
            const Bindings bindings(*this, entry.parameters);
            const limits::ExpansionScope entryCopies(expansionCopies, bindings.combinations(),
                                                     bindings.position);
            for (const std::vector<int32_t> &values : bindings.enumerate()) {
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
