// The byte-code interpreter: raw dispatch cost on straight-line integer code, and a guard and update as
// the code generator emits them, run through ProgramExpression on a symbolic state. Items are executed
// instructions.

#include <benchmark/benchmark.h>

#include "compiler/program.h"
#include "compiler/programexpression.h"
#include "model/model.h"

namespace {

const base::position_t here;

// One balanced unit of 12 instructions: push, plus, mult, lt, eq, copy, pop and a forward jmpz that is
// always taken (to the next instruction).
void emitUnit(Program &program) {
    program.emit(here, opPush, 1);
    program.emit(here, opPush, 2);
    program.emit(here, opPlus);
    program.emit(here, opPush, 3);
    program.emit(here, opMult);
    program.emit(here, opCopy);
    program.emit(here, opPush, 4);
    program.emit(here, opLt);
    program.emit(here, opEq);
    program.emit(here, opCopy);
    program.emit(here, opPop);
    const unsigned jump = program.size();
    program.emit(here, opJmpz, 0);
    program.patch(jump + 1, int32_t(program.label()));
}

void BM_Dispatch(benchmark::State &state) {
    const bool saved = Program::isOptimiserDisabled();
    Program::setOptimiserDisabled(true);
    base::Pointer<Program> program = new Program(nullptr);
    constexpr int units = 100;
    for (int i = 0; i < units; ++i) {
        emitUnit(*program);
    }
    program->emit(here, opHalt);
    Program::setOptimiserDisabled(saved);
    for (auto _ : state) {
        benchmark::DoNotOptimize(program->execute(nullptr, 0));
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * (units * 12 + 1));
}

void BM_GuardUpdate(benchmark::State &state) {
    const bool saved = Program::isOptimiserDisabled();
    Program::setOptimiserDisabled(false);
    base::Pointer<System> system = new System();
    system->addClock("t(0)");
    system->addClock("x");
    const int32_t id = int32_t(system->addStateVariable("id", 0, 3, 0)->getIndex());
    const int32_t i = int32_t(system->addStateVariable("i", 0, 7, 0)->getIndex());
    base::Pointer<Program> program = new Program(system.get());

    // id == 0 && x >= 1: lid, push, eq, copy, jmpz, cexpri, and, halt.
    const unsigned guardStart = program->label();
    program->emit(here, opPush, id);
    program->emit(here, opLoad);
    program->emit(here, opPush, 0);
    program->emit(here, opEq);
    program->emit(here, opCopy);
    const int32_t hole = program->reserve(here, 2);
    program->emit(here, opPush, 0);
    program->emit(here, opPush, 1);
    program->emit(here, opPush, -1);
    program->emit(here, opCexpr, 0);
    program->emit(here, opAnd);
    const unsigned end = program->label();
    program->emit(here, opHalt);
    program->patchOpcode(unsigned(hole), opJmpz);
    program->patch(unsigned(hole) + 1, int32_t(end));

    // id = 0, i = (i + 1) % 8: storeIPop, push, lid, push, plus, push, mod, store, pop, halt.
    const unsigned updateStart = program->label();
    program->emit(here, opPush, id);
    program->emit(here, opPush, 0);
    program->emit(here, opStore);
    program->emit(here, opPop);
    program->emit(here, opPush, i);
    program->emit(here, opPush, i);
    program->emit(here, opLoad);
    program->emit(here, opPush, 1);
    program->emit(here, opPlus);
    program->emit(here, opPush, 8);
    program->emit(here, opMod);
    program->emit(here, opStore);
    program->emit(here, opPop);
    program->emit(here, opHalt);
    Program::setOptimiserDisabled(saved);

    base::Pointer<Expression> guard = program->makeExpression(guardStart, {unsigned(id)}, {});
    base::Pointer<Expression> update =
        program->makeExpression(updateStart, {unsigned(i)}, {unsigned(id), unsigned(i)});

    SymbolicState *symbolic = system->allocateState();
    dbm::fed_t zone(2);
    zone.setInit();
    symbolic->setZone(zone);
    int32_t satisfied = 0;
    for (auto _ : state) {
        satisfied += guard->evaluate(symbolic);
        update->evaluate(symbolic);
    }
    benchmark::DoNotOptimize(satisfied);
    if (satisfied != int32_t(state.iterations())) {
        state.SkipWithError("the guard does not hold");
    }
    symbolic->release();
    state.SetItemsProcessed(int64_t(state.iterations()) * 18);
    state.counters["pairs"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(BM_Dispatch);
BENCHMARK(BM_GuardUpdate);
