#pragma once

#include "zeda/type.h"

#include <cstdint>
#include <exception>
#include <iosfwd>
#include <string>

namespace ZEDA {

/// Raised by frame_t::getParent on a frame without parent.
class NoParentException : public std::exception {};

/// A closed interval of signed 32-bit integers; empty when lower > upper. The canonical empty range is
/// (INT_MAX, INT_MIN).
struct range_t {
    int32_t lower;
    int32_t upper;

    range_t() : lower(2147483647), upper(-2147483647 - 1) {}
    explicit range_t(int32_t value) : lower(value), upper(value) {}
    range_t(int32_t lower, int32_t upper) : lower(lower), upper(upper) {}

    bool operator==(const range_t &other) const { return lower == other.lower && upper == other.upper; }
    bool operator!=(const range_t &other) const { return !(*this == other); }
    bool contains(int32_t value) const { return lower <= value && value <= upper; }
    bool isEmpty() const { return upper < lower; }
    /// Number of values; 64 bits since the full int range holds 2^32 of them.
    uint64_t size() const;
    /// The smallest range holding both; an empty range is the identity.
    range_t join(const range_t &other) const;
    /// The common values; empty when they do not overlap.
    range_t intersect(const range_t &other) const;
};

class frame_t;

/// Handle to a shared symbol record {name, type, user data, owning frame}. Symbols are created only by
/// frame_t::addSymbol and are identified by their record, never by name. The user data points to the
/// model record the symbol names (not owned). The owning frame is not kept alive by the symbol; once the
/// frame is gone getFrame() answers the empty frame.
class symbol_t {
public:
    symbol_t();
    symbol_t(const symbol_t &other);
    symbol_t(symbol_t &&other) noexcept;
    symbol_t &operator=(const symbol_t &other);
    symbol_t &operator=(symbol_t &&other) noexcept;
    ~symbol_t();

    bool empty() const { return data == nullptr; }

    std::string getName() const;
    void setName(const std::string &name);
    type_t getType() const;
    void setType(type_t type);
    void *getData();
    const void *getData() const;
    void setData(void *value);
    /// The frame that created the symbol or to which it was last moved; empty when that frame is gone.
    frame_t getFrame() const;

    bool operator==(const symbol_t &other) const { return data == other.data; }
    bool operator!=(const symbol_t &other) const { return data != other.data; }
    /// Orders by record address (the empty symbol first); the order of every set and map of symbols.
    bool operator<(const symbol_t &other) const { return data < other.data; }

private:
    friend class frame_t;
    struct symbol_data;
    symbol_data *data;
    explicit symbol_t(symbol_data *record) : data(record) {}
};

/// Writes the symbol's type text, a blank and its name.
std::ostream &operator<<(std::ostream &out, const symbol_t &symbol);

/// Handle to a shared scope: symbols in declaration order with an index from name to the latest symbol of
/// that name, and an optional parent in which look-ups continue. A frame keeps its parent alive (parents
/// never refer to their children, so this makes no cycle).
class frame_t {
public:
    frame_t();
    frame_t(const frame_t &other);
    frame_t(frame_t &&other) noexcept;
    frame_t &operator=(const frame_t &other);
    frame_t &operator=(frame_t &&other) noexcept;
    ~frame_t();

    bool empty() const { return data == nullptr; }

    uint32_t getSize() const;
    /// Symbol i in declaration order; i must be below getSize().
    symbol_t getSymbol(int32_t i) const;
    symbol_t operator[](int32_t i) const;
    /// Index of the latest symbol of that name in this frame only; -1 when absent.
    int32_t getIndexOf(const std::string &name) const;
    /// First index holding that very symbol; -1 when absent.
    int32_t getIndexOfSymbol(const symbol_t &symbol) const;

    /// Creates a symbol owned by this frame and appends it; a non-empty name is indexed (a later symbol of
    /// the same name takes the name over). No duplicate test.
    symbol_t addSymbol(const std::string &name, type_t type, void *user = nullptr);
    /// Appends an existing symbol without changing its frame.
    void add(symbol_t symbol);
    /// Appends every symbol of the other frame, in order.
    void add(frame_t frame);
    /// Removes every occurrence of the symbol; the remaining ones are re-indexed and owned by this frame.
    void remove(symbol_t symbol);
    /// Hands every symbol to the other frame (which becomes their owner) and empties this one.
    void moveTo(frame_t frame);
    /// Looks the name up here, then through the parents; leaves `symbol` unchanged when not found.
    bool resolve(const std::string &name, symbol_t &symbol) const;

    bool hasParent() const;
    /// Throws NoParentException when there is no parent.
    frame_t getParent() const;

    bool operator==(const frame_t &other) const { return data == other.data; }
    bool operator!=(const frame_t &other) const { return data != other.data; }

    static frame_t createFrame();
    static frame_t createFrame(const frame_t &parent);

private:
    friend class symbol_t;
    struct frame_data;
    frame_data *data;
    explicit frame_t(frame_data *record);
};

/// Writes "{", the symbols separated by ", ", "}".
std::ostream &operator<<(std::ostream &out, const frame_t &frame);

} // namespace ZEDA

#include "zeda/expression.h"
