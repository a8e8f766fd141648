/*
 * Evaluates and describes the edges of a model and keeps one shared copy of each transition built
 * from them. An edge is filled through its setters first; analyseClocks comes after that, because
 * it derives its bit set from the expressions' read and write sets. The two guard forms are
 * evaluated separately, one as a plain test and one that may restrict the state. Transitions are
 * null-terminated arrays of edge pointers, which EdgeArrayTable hashes and compares by address, so
 * it relies on edges staying where they are.
 */
#include "model/edge.h"

#include "base/exceptions.h"
#include "base/hash.h"
#include "base/hashtable.h"
#include "model/clockexpr.h"
#include "model/location.h"
#include "model/process.h"
#include "model/state.h"
#include "model/system.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <ostream>

// The extern declaration in the header gives this const array external linkage, so the whole
// program sees a single address and empty transitions also compare equal by pointer.
const Edge *const emptyEdgeArray[1] = {nullptr};

// ---------------------------------------------------------------------------------------------------
// Edge

Edge::Edge()
    : source(nullptr), target(nullptr), process(nullptr), controllable(true), branch(0), clockBits(nullptr),
      distance(0), visits(0), marks(nullptr) {}

// Both arrays start as null and are allocated on demand; deleting null does nothing, and copying
// is disabled, so neither is freed twice.
Edge::~Edge() {
    delete[] clockBits;
    delete[] marks;
}

void Edge::accept(ModelVisitor &visitor) {
    visitor.visitEdge(*this);
}

// Replaces both forms and the text, so guards conjoined by addGuard before this call are lost.
void Edge::setGuard(const base::Pointer<Expression> &program, const base::Pointer<Expression> &constraint,
                    const std::string &text) {
    programGuard = program;
    constraintGuard = constraint;
    guardText = text;
}

void Edge::setSync(const base::Pointer<Expression> &expression, const std::set<int32_t> &ids,
                   const std::string &text) {
    sync = expression;
    channels = ids;
    syncText = text;
}

void Edge::setUpdate(const base::Pointer<Expression> &expression, const std::string &text) {
    update = expression;
    updateText = text;
}

void Edge::setProbability(const base::Pointer<Expression> &expression, const std::string &text) {
    probability = expression;
    probabilityText = text;
}

// Extends the constraint form alone: applyGuard sees the addition, evaluateGuard does not. The
// text "x<5" with "y>1" added becomes "x<5 && (y>1)".
void Edge::addGuard(const base::Pointer<Expression> &guard, const std::string &text) {
    constraintGuard = AndExpr::conjoin(constraintGuard, guard);
    guardText += " && (";
    guardText += text;
    guardText += ")";
}

bool Edge::evaluateGuard(PublicState *state) const {
    return !programGuard || programGuard->evaluate(state) != 0;
}

// Const covers the edge, not the state: evaluating the guard may restrict the state passed in, so
// a caller that needs the old zone must keep a copy.
bool Edge::applyGuard(PublicState *state) const {
    return !constraintGuard || constraintGuard->evaluate(state) != 0;
}

std::set<unsigned> Edge::getReads() const {
    std::set<unsigned> reads;
    // Iterates over addresses so that the shared pointers are not copied just to be looked at.
    for (const base::Pointer<Expression> *e : {&constraintGuard, &programGuard, &sync, &update}) {
        if (*e) {
            const std::set<unsigned> &r = (*e)->getReads();
            reads.insert(r.begin(), r.end());
        }
    }
    return reads;
}

// Only the update counts as writing; an edge without one gives an empty set.
std::set<unsigned> Edge::getWrites() const {
    return update ? update->getWrites() : std::set<unsigned>();
}

void Edge::analyseClocks(System &system) {
    // Rounds up to whole 32-bit words: 32 clocks need one word, 33 need two.
    const size_t words = (system.getClockCount() + 31) / 32;
    // Drops the result of an earlier run, so the analysis can be repeated after the edge or the
    // clock count changes.
    delete[] clockBits;
    // The trailing parentheses zero the words. At least one is allocated, so getClockBits is
    // non-null after the analysis even in a system without clocks.
    clockBits = new int32_t[words == 0 ? 1 : words]();
    auto mark = [&](const std::set<unsigned> &clocks) {
        for (unsigned c : clocks) {
            // Clock 37 sets bit 5 of word 1. The shift is done unsigned because bit 31 would not
            // fit a signed one.
            clockBits[c / 32] = static_cast<int32_t>(uint32_t(clockBits[c / 32]) | (uint32_t(1) << (c % 32)));
        }
    };
    // Read and write sets hold variable indices, so the system translates them to clock numbers
    // before they are marked.
    mark(system.clocksOf(getReads()));
    mark(system.clocksOf(getWrites()));
}

void Edge::print(std::ostream &os, int indent) const {
    // An edge not yet linked to a process or location prints empty names instead of dereferencing
    // null.
    const std::string processName = process != nullptr ? process->getName() : std::string();
    for (int i = 0; i < indent; ++i) {
        os << '\t';
    }
    os << processName << "." << (source != nullptr ? source->getName() : std::string()) << "->" << processName
       << "." << (target != nullptr ? target->getName() : std::string()) << " { ";
    for (int i = 0; i < indent; ++i) {
        os << '\t';
    }
    os << guardText << ", " << syncText << ", " << updateText << " }";
}

void Edge::print() const {
    throw Bug("Edge::print() should NOT be used !!");
}

void Edge::writeXtr(std::ostream &os) const {
    const int32_t owner = process != nullptr ? process->getIndex() : -1;
    for (int32_t number : numbers) {
        // Widened before adding, so the largest 32-bit number cannot overflow. As addNumber pushes
        // at the front, adding 4 and then 7 in process 2 writes "2 8" before "2 5".
        os << owner << " " << (int64_t(number) + 1) << "\n";
    }
}

// The first call fixes the array's length and later sizes are ignored, so all calls must agree on
// size and keep position below it.
void Edge::setMark(size_t position, size_t size) {
    if (marks == nullptr) {
        marks = new uint8_t[size]();
    }
    marks[position] = 1;
}

bool Edge::hasMark(size_t position) const {
    return marks != nullptr && marks[position] != 0;
}

// ---------------------------------------------------------------------------------------------------
// Interned transition arrays

// A node of the intern table: the table's link word and hash, then the n+1 entries.
struct EdgeArrayNode {
    EdgeArrayNode *next;
    uint32_t hash;

    // The entries start right behind the header, in the same allocation.
    const Edge **entries() { return reinterpret_cast<const Edge **>(this + 1); }
};
// With 8-byte pointers the header is padded from 12 to 16 bytes, which keeps the entries aligned.
static_assert(sizeof(EdgeArrayNode) % alignof(const Edge *) == 0, "entries follow the header");

EdgeArrayTable::~EdgeArrayTable() {
    clear();
}

void EdgeArrayTable::clear() {
    const size_t buckets = table.getNumberOfBuckets();
    for (size_t b = 0; b < buckets; ++b) {
        EdgeArrayNode *node = table.takeBucket(b);
        while (node != nullptr) {
            // The link is read before its node is freed. Nodes come from malloc, hence free and
            // not delete.
            EdgeArrayNode *next = node->next;
            std::free(node);
            node = next;
        }
    }
}

ConstEdgeArray EdgeArrayTable::intern(ConstEdgeArray edges) {
    size_t n = 0;
    while (edges[n] != nullptr) {
        ++n;
    }
    if (n == 0) {
        return emptyEdgeArray;
    }
    const uint32_t h = static_cast<uint32_t>(base_hash64(edges, n * sizeof(const Edge *), 0));
    for (EdgeArrayNode *node = table.getBucket(h); node != nullptr; node = node->next) {
        if (node->hash != h) {
            continue;
        }
        const Edge **stored = node->entries();
        // The argument may itself be an interned array, which needs no comparison.
        if (stored == edges) {
            return stored;
        }
        size_t k = 0;
        // A shorter stored array stops the loop at its null, before anything behind it is read.
        while (k < n && stored[k] == edges[k]) {
            ++k;
        }
        // The terminator check rejects a mere prefix: {A, B} matches the first two entries of a
        // stored {A, B, C}, but stored[2] is C.
        if (k == n && stored[n] == nullptr) {
            return stored;
        }
    }
    // One extra entry holds the terminating null, which the memcpy below brings along.
    void *memory = std::malloc(sizeof(EdgeArrayNode) + (n + 1) * sizeof(const Edge *));
    if (memory == nullptr) {
        throw std::bad_alloc();
    }
    EdgeArrayNode *node = static_cast<EdgeArrayNode *>(memory);
    node->next = nullptr;
    node->hash = h;
    table.insert(node);
    const Edge **stored = node->entries();
    std::memcpy(stored, edges, (n + 1) * sizeof(const Edge *));
    return stored;
}

// The null is counted: two edges give 3 and the empty transition gives 1, which is the number of
// entries to allocate for a copy.
size_t edgeArrayLength(ConstEdgeArray edges) {
    size_t n = 0;
    while (edges[n] != nullptr) {
        ++n;
    }
    return n + 1;
}

bool edgeArrayEqual(ConstEdgeArray a, ConstEdgeArray b) {
    if (a == b) {
        return true;
    }
    size_t k = 0;
    // If one array ends first, its null differs from the other's edge and the loop stops, so
    // neither is read past its end.
    while (a[k] == b[k]) {
        if (a[k] == nullptr) {
            return true;
        }
        ++k;
    }
    return false;
}

void printEdgeArray(std::ostream &os, ConstEdgeArray edges) {
    for (size_t k = 0; edges[k] != nullptr; ++k) {
        edges[k]->print(os, 0);
        os << "\n";
    }
}
