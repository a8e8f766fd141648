// The compiled-model dump and the debug output of the compiler.

#include "compiler/dump.h"

#include "compiler/compiler.h"
#include "compiler/program.h"
#include "compiler/symbol.h"
#include "model/process.h"
#include "model/system.h"
#include "model/variable.h"

#include <ostream>

namespace {

// Writes the compiled model as text, in sections with fields separated by colons. The text of
// expressions, edges and locations gathers in one shared DumpBuffers object during compilation,
// and printDump later joins it with the layout, instructions and processes read from the system
// and program. The buffers must be cleared between models, or entries of the earlier one stay in
// the next dump.
void writeSet(std::ostream &out, const std::set<unsigned> &indices) {
    bool first = true;
    for (unsigned i : indices) {
        if (!first) {
            out << ",";
        }
        out << i;
        first = false;
    }
}

} // namespace

// A static local, built at the first call and shared by all compilers in the program.
DumpBuffers &DumpBuffers::get() {
    static DumpBuffers buffers;
    return buffers;
}

void DumpBuffers::clear() {
    expressions.str("");
    edges.str("");
    locations.str("");
    initialLocations.clear();
}

void Compiler::clearDump() {
    DumpBuffers::get().clear();
}

// With start 12, reads 3 and 5 and write 7, the line begins 12:3,5:7: and the expression text
// follows. An empty set leaves its field empty but keeps the colon.
void Compiler::dumpExpression(unsigned start, const std::set<unsigned> &reads,
                              const std::set<unsigned> &writes, const ZEDA::expression_t &expr) {
    if (!isCompileOnly()) {
        return;
    }
    std::ostringstream &out = DumpBuffers::get().expressions;
    out << start << ":";
    writeSet(out, reads);
    out << ":";
    writeSet(out, writes);
    out << ":" << expr.toString(false) << "\n";
}

void Compiler::printDebug(std::ostream &out) const {
    root->print(out, "");
    system->printVariables(out);
    out << "\n";
    out << *program << "\n";
}

void Compiler::printDump(std::ostream &out) const {
    const DumpBuffers &buffers = DumpBuffers::get();
    out << "layout\n"
        << "#index:const:value\n"
        << "#index:clock:nr:name\n"
        << "#index:var:min:max:init:nr:name\n"
        << "#index:meta:min:max:init:nr:name\n"
        << "#index:cost\n"
        << "#index:location:flags:name\n"
        << "#index:static:min:max:name\n";
    for (const base::Pointer<Variable> &variable : system->getVariables()) {
        variable->print(out);
        out << "\n";
    }
    out << "\n";
    out << "instructions\n#address: opcode\n" << *program << "\n";
    out << "processes\n#index:initial:name\n";
    const auto &processes = system->getProcesses();
    for (size_t i = 0; i < processes.size(); ++i) {
        // The size test covers processes with no recorded initial location, for which -1 is
        // written.
        out << i << ":" << (i < buffers.initialLocations.size() ? buffers.initialLocations[i] : -1) << ":"
            << processes[i]->getName() << "\n";
    }
    out << "\n";
    out << "locations\n#index:process:invariant\n" << buffers.locations.str() << "\n";
    out << "edges\n#process:source:target:guard:sync:update\n" << buffers.edges.str() << "\n";
    out << "expressions\n#address:reads:writes:text\n" << buffers.expressions.str();
}
