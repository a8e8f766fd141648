/*
 * Implements the interval arithmetic of range_t and the reference-counted records behind the
 * symbol and frame handles. A frame holds counted handles to its symbols, while a symbol points
 * back only through the frame's anchor, so the two never keep each other alive. Symbols enter a
 * frame through `append`, which also maintains the name index that `getIndexOf` and `resolve`
 * read. Appending and owning are separate steps: `add` shares a symbol between frames, whereas
 * `remove` and `moveTo` also reset the owner.
 */
#include "zeda/symbols.h"
#include "zeda/counted.h"

#include <algorithm>
#include <map>
#include <ostream>
#include <vector>

namespace ZEDA {

uint64_t range_t::size() const {
    if (isEmpty()) {
        return 0;
    }
    // Widened before subtracting, since the full range gives 2147483647 - (-2147483648) + 1 =
    // 4294967296, which overflows 32 bits.
    return static_cast<uint64_t>(static_cast<int64_t>(upper) - static_cast<int64_t>(lower) + 1);
}

range_t range_t::join(const range_t &other) const {
    // Empty ranges of any shape are the identity; taking min/max of a non-canonical empty range such as
    // (3, 1) would invent values.
    if (isEmpty()) {
        return other;
    }
    if (other.isEmpty()) {
        return *this;
    }
    // The hull also covers any gap: (1, 3) joined with (7, 9) gives (1, 9), including 4 to 6.
    return range_t(std::min(lower, other.lower), std::max(upper, other.upper));
}

range_t range_t::intersect(const range_t &other) const {
    // Disjoint inputs cross over and so come out empty: (1, 2) with (5, 6) gives (5, 2). An empty
    // input stays empty too, as the lower bound can only grow and the upper only shrink.
    return range_t(std::max(lower, other.lower), std::min(upper, other.upper));
}

/// A frame record. Symbols refer to their owning frame through the anchor, a small counted cell that the
/// frame clears when it dies, so a symbol that outlives its frame sees no frame instead of a dangling one.
struct frame_t::frame_data {
    struct anchor_t {
        int32_t count;
        frame_data *frame;
    };

    int32_t count = 1;
    bool hasParent = false;
    frame_data *parent = nullptr; // counted
    std::vector<symbol_t> symbols;
    std::map<std::string, int32_t> index;
    anchor_t *anchor;

    // The initial count of 1 is the frame's own share of the anchor; a symbol_data record adds
    // another while it is owned here.
    frame_data() : anchor(new anchor_t{1, this}) {}
    ~frame_data() {
        // Must precede the release: symbols still held elsewhere keep the anchor, and this null is
        // what makes their getFrame() answer the empty frame.
        anchor->frame = nullptr;
        counted::release(anchor);
        index.clear();
        symbols.clear();
        counted::release(parent);
    }
    frame_data(const frame_data &) = delete;
    frame_data &operator=(const frame_data &) = delete;

    void append(const symbol_t &symbol);
};

struct symbol_t::symbol_data {
    int32_t count = 1;
    frame_t::frame_data::anchor_t *owner;
    type_t type;
    void *user;
    std::string name;

    symbol_data(frame_t::frame_data *frame, type_t type, void *user, std::string name)
        : owner(frame->anchor), type(std::move(type)), user(user), name(std::move(name)) {
        counted::retain(owner);
    }
    ~symbol_data() { counted::release(owner); }
    symbol_data(const symbol_data &) = delete;
    symbol_data &operator=(const symbol_data &) = delete;

    // Swaps the anchor only; the symbol lists of the old and new frame are left to the caller.
    void setOwner(frame_t::frame_data *frame) { counted::assign(owner, frame->anchor); }
};

void frame_t::frame_data::append(const symbol_t &symbol) {
    symbols.push_back(symbol);
    std::string name = symbol.data->name;
    if (!name.empty()) {
        // Overwrites an earlier entry of that name: after appending a, b, a the index holds a = 2
        // and b = 1, while position 0 is reachable only by number. Unnamed symbols take a position
        // but no entry.
        index[name] = static_cast<int32_t>(symbols.size() - 1);
    }
}

// ---- symbol_t ----

symbol_t::symbol_t() : data(nullptr) {}

symbol_t::symbol_t(const symbol_t &other) : data(other.data) {
    counted::retain(data);
}

symbol_t::symbol_t(symbol_t &&other) noexcept : data(other.data) {
    other.data = nullptr;
}

symbol_t &symbol_t::operator=(const symbol_t &other) {
    counted::assign(data, other.data);
    return *this;
}

symbol_t &symbol_t::operator=(symbol_t &&other) noexcept {
    counted::take(data, other.data);
    return *this;
}

symbol_t::~symbol_t() {
    counted::release(data);
}

std::string symbol_t::getName() const {
    return data->name;
}
void symbol_t::setName(const std::string &name) {
    // The index of a frame holds the name a symbol had when it was appended, so a rename here does
    // not move its entry.
    data->name = name;
}
type_t symbol_t::getType() const {
    return data->type;
}
void symbol_t::setType(type_t type) {
    data->type = std::move(type);
}
void *symbol_t::getData() {
    return data->user;
}
const void *symbol_t::getData() const {
    return data->user;
}
void symbol_t::setData(void *value) {
    data->user = value;
}

frame_t symbol_t::getFrame() const {
    frame_t::frame_data *frame = data->owner != nullptr ? data->owner->frame : nullptr;
    if (frame == nullptr) {
        return frame_t();
    }
    // The frame_t constructor taking a record adopts a reference without counting it, so one has
    // to be added for the new handle first.
    counted::retain(frame);
    return frame_t(frame);
}

std::ostream &operator<<(std::ostream &out, const symbol_t &symbol) {
    return out << symbol.getType().toString() << ' ' << symbol.getName();
}

// ---- frame_t ----

frame_t::frame_t() : data(nullptr) {}
frame_t::frame_t(frame_data *record) : data(record) {}

frame_t::frame_t(const frame_t &other) : data(other.data) {
    counted::retain(data);
}

frame_t::frame_t(frame_t &&other) noexcept : data(other.data) {
    other.data = nullptr;
}

frame_t &frame_t::operator=(const frame_t &other) {
    counted::assign(data, other.data);
    return *this;
}

frame_t &frame_t::operator=(frame_t &&other) noexcept {
    counted::take(data, other.data);
    return *this;
}

frame_t::~frame_t() {
    counted::release(data);
}

frame_t frame_t::createFrame() {
    return frame_t(new frame_data());
}

frame_t frame_t::createFrame(const frame_t &parent) {
    frame_data *record = new frame_data();
    if (parent.data != nullptr) {
        record->hasParent = true;
        record->parent = parent.data;
        counted::retain(parent.data);
    }
    return frame_t(record);
}

uint32_t frame_t::getSize() const {
    return static_cast<uint32_t>(data->symbols.size());
}
symbol_t frame_t::getSymbol(int32_t i) const {
    return data->symbols[i];
}
symbol_t frame_t::operator[](int32_t i) const {
    return data->symbols[i];
}

int32_t frame_t::getIndexOf(const std::string &name) const {
    auto it = data->index.find(name);
    return it == data->index.end() ? -1 : it->second;
}

int32_t frame_t::getIndexOfSymbol(const symbol_t &symbol) const {
    for (size_t i = 0; i < data->symbols.size(); ++i) {
        if (data->symbols[i] == symbol) {
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}

symbol_t frame_t::addSymbol(const std::string &name, type_t type, void *user) {
    // The new record starts with a count of 1, which this handle adopts; `append` then stores a
    // second handle in the frame.
    symbol_t symbol(new symbol_t::symbol_data(data, std::move(type), user, name));
    data->append(symbol);
    return symbol;
}

void frame_t::add(symbol_t symbol) {
    data->append(symbol);
}

void frame_t::add(frame_t frame) {
    // Copy first: the other frame may be this one.
    std::vector<symbol_t> symbols = frame.data->symbols;
    for (const symbol_t &s : symbols) {
        data->append(s);
    }
}

void frame_t::remove(symbol_t symbol) {
    std::vector<symbol_t> symbols;
    // Rebuilding from scratch renumbers the index and uncovers shadowed names: with a, b, a,
    // removing the last a makes the name a lead to position 0 again.
    symbols.swap(data->symbols);
    data->index.clear();
    for (const symbol_t &s : symbols) {
        if (s != symbol) {
            data->append(s);
            s.data->setOwner(data);
        }
    }
}

void frame_t::moveTo(frame_t frame) {
    // Moving a frame onto itself needs its own branch, because the loop below would append to the
    // vector it iterates over and then clear it. Only the ownership is refreshed here.
    if (frame.data == data) {
        for (const symbol_t &s : data->symbols) {
            s.data->setOwner(data);
        }
        return;
    }
    for (const symbol_t &s : data->symbols) {
        frame.data->append(s);
        s.data->setOwner(frame.data);
    }
    data->symbols.clear();
    data->index.clear();
}

bool frame_t::resolve(const std::string &name, symbol_t &symbol) const {
    // The innermost match wins, so a local name hides the same name in a parent. On an empty
    // handle the loop does not start and the answer is false.
    for (const frame_data *f = data; f != nullptr; f = f->hasParent ? f->parent : nullptr) {
        auto it = f->index.find(name);
        if (it != f->index.end()) {
            symbol = f->symbols[it->second];
            return true;
        }
    }
    return false;
}

bool frame_t::hasParent() const {
    return data->hasParent;
}

frame_t frame_t::getParent() const {
    if (!data->hasParent) {
        throw NoParentException();
    }
    // The returned handle gets its own reference, as this frame keeps the one it holds on its
    // parent.
    counted::retain(data->parent);
    return frame_t(data->parent);
}

std::ostream &operator<<(std::ostream &out, const frame_t &frame) {
    out << '{';
    for (uint32_t i = 0; i < frame.getSize(); ++i) {
        if (i > 0) {
            out << ", ";
        }
        out << frame.getSymbol(i);
    }
    return out << '}';
}

} // namespace ZEDA
