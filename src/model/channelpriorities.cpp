/*
 * Holds a priority relation over the indices 0 to the number of channels and answers whether one
 * index lies above another. After reset, declarations are gathered by add and setDefault; close
 * then groups indices with the same declarations into classes, links the classes directly and
 * closes the links transitively into the bit rows of below. A cycle makes close fail, yet the
 * closed relation is still filled in. Each change to the declarations clears closed, so above
 * needs another close afterwards.
 */
#include "model/channelpriorities.h"

#include "base/assert.h"
#include "base/exceptions.h"

#include <algorithm>
#include <bit>
#include <boost/format.hpp>
#include <map>

void ChannelPriorities::reset(size_t channels) {
    // Channel ids start at 1, so index 0 is free to stand for the default, whose signature the
    // default takers copy in classify.
    side = channels + 1;
    declared.clear();
    defaultTakers.assign(side, false);
    closed = false;
    classOf.clear();
    below.clear();
    classes = words = 0;
}

void ChannelPriorities::add(const std::vector<int32_t> &higher, const std::vector<int32_t> &lower) {
    auto inside = [&](const std::vector<int32_t> &ids) {
        return std::all_of(ids.begin(), ids.end(), [&](int32_t id) { return id >= 0 && size_t(id) < side; });
    };
    // An empty side relates nothing, whatever the other holds.
    if (!higher.empty() && !lower.empty() && (!inside(higher) || !inside(lower))) {
        throw Bug("ChannelPriorities::add: index outside the priority relation");
    }
    declared.emplace_back(higher, lower);
    closed = false;
}

void ChannelPriorities::setDefault(const std::vector<bool> &mentioned) {
    for (size_t i = 1; i < side; ++i) {
        // Channels beyond the end of mentioned count as not mentioned.
        defaultTakers[i] = i >= mentioned.size() || !mentioned[i];
    }
    closed = false;
}

void ChannelPriorities::classify() {
    // An index's signature: the sides of declarations naming it, in declaration order.
    std::vector<std::vector<uint32_t>> signature(side);
    auto note = [&](const std::vector<int32_t> &ids, uint32_t group) {
        for (int32_t id : ids) {
            std::vector<uint32_t> &s = signature[size_t(id)];
            // Groups are noted in ascending order, so comparing with the last entry is enough to
            // drop repeats: the ids 3, 3 on one side add one entry.
            if (s.empty() || s.back() != group) {
                s.push_back(group);
            }
        }
    };
    for (size_t g = 0; g < declared.size(); ++g) {
        // add accepts a pair with an empty side without checking its ids, so this skip also keeps
        // an id outside the relation from indexing signature.
        if (declared[g].first.empty() || declared[g].second.empty()) {
            continue;
        }
        // Declaration g marks its higher side 2g and its lower side 2g + 1. An index on the higher
        // side of declaration 0 and the lower side of declaration 1 has the signature 0, 3.
        note(declared[g].first, uint32_t(2 * g));
        note(declared[g].second, uint32_t(2 * g + 1));
    }
    for (size_t i = 1; i < side; ++i) {
        if (defaultTakers[i]) {
            // A default taker must not be named in a declaration that counts, because its own
            // signature is replaced by that of index 0.
            KALMUR_ASSERT(signature[i].empty());
            signature[i] = signature[0];
        }
    }
    std::map<std::vector<uint32_t>, uint32_t> known;
    classOf.assign(side, 0);
    for (size_t i = 0; i < side; ++i) {
        // Classes are numbered by first appearance, as emplace returns the existing entry for a
        // known signature: the signatures A, B, A give 0, 1, 0.
        classOf[i] = known.emplace(std::move(signature[i]), uint32_t(known.size())).first->second;
    }
    classes = known.size();
    // Rounds up to whole 64-bit words: 64 classes need one word, 65 need two.
    words = (classes + 63) / 64;
}

std::vector<ChannelPriorities::Row> ChannelPriorities::directEdges() const {
    std::vector<Row> direct(classes, Row(words, 0));
    // Each side of a declaration has its own mark, so seen needs no clearing between sides.
    std::vector<uint32_t> seen(classes, UINT32_MAX);
    std::vector<uint32_t> high, low;
    auto distinct = [&](const std::vector<int32_t> &ids, uint32_t mark, std::vector<uint32_t> &out) {
        out.clear();
        for (int32_t id : ids) {
            const uint32_t c = classOf[size_t(id)];
            if (seen[c] != mark) {
                seen[c] = mark;
                out.push_back(c);
            }
        }
    };
    for (size_t g = 0; g < declared.size(); ++g) {
        if (declared[g].first.empty() || declared[g].second.empty()) {
            continue;
        }
        distinct(declared[g].first, uint32_t(2 * g), high);
        distinct(declared[g].second, uint32_t(2 * g + 1), low);
        for (uint32_t h : high) {
            for (uint32_t l : low) {
                set(direct[h], l);
            }
        }
    }
    return direct;
}

// Orders the classes from top to bottom by repeatedly taking those with no class left above them.
// Returns false on a cycle, before below is touched.
bool ChannelPriorities::closeAcyclic(const std::vector<Row> &direct) {
    std::vector<size_t> incoming(classes, 0);
    for (size_t c = 0; c < classes; ++c) {
        for (size_t d = 0; d < classes; ++d) {
            incoming[d] += test(direct[c], d) ? 1 : 0;
        }
    }
    std::vector<size_t> order; // every class before the classes below it
    for (size_t c = 0; c < classes; ++c) {
        if (incoming[c] == 0) {
            order.push_back(c);
        }
    }
    for (size_t k = 0; k < order.size(); ++k) {
        for (size_t d = 0; d < classes; ++d) {
            if (test(direct[order[k]], d) && --incoming[d] == 0) {
                order.push_back(d);
            }
        }
    }
    // Classes on a cycle, or under one, never get down to zero incoming links and so are missing
    // from order.
    if (order.size() < classes) {
        return false;
    }
    below.assign(classes, Row(words, 0));
    // Going from the bottom up, the row of each class d below c is already complete. With 0 above
    // 1 above 2, row 1 becomes {2} first and row 0 then {1, 2}.
    for (size_t k = classes; k-- > 0;) {
        const size_t c = order[k];
        for (size_t d = 0; d < classes; ++d) {
            if (test(direct[c], d)) {
                for (size_t w = 0; w < words; ++w) {
                    below[c][w] |= below[d][w];
                }
                set(below[c], d);
            }
        }
    }
    return true;
}

void ChannelPriorities::closeAny(const std::vector<Row> &direct) {
    below = direct;
    // Warshall's algorithm, a word at a time; k has to be the outermost loop. A class on a cycle
    // ends up with its own bit set, which close looks for.
    for (size_t k = 0; k < classes; ++k) {
        for (size_t i = 0; i < classes; ++i) {
            if (test(below[i], k)) {
                for (size_t w = 0; w < words; ++w) {
                    below[i][w] |= below[k][w];
                }
            }
        }
    }
}

bool ChannelPriorities::ranked() const {
    // Levels exist exactly when a class lies above another if and only if it lies above more classes.
    std::vector<std::pair<size_t, size_t>> byRank; // (classes below, class)
    for (size_t c = 0; c < classes; ++c) {
        size_t count = 0;
        for (uint64_t w : below[c]) {
            count += size_t(std::popcount(w));
        }
        byRank.emplace_back(count, c);
    }
    std::sort(byRank.begin(), byRank.end());
    Row lower(words, 0);
    for (size_t k = 0; k < classes;) {
        size_t end = k;
        while (end < classes && byRank[end].first == byRank[k].first) {
            // lower holds the classes with smaller counts, and each row must equal it. With 0
            // above 1 and 2 unrelated, row 0 is {1} but lower is {1, 2}, so there are no levels.
            if (below[byRank[end].second] != lower) {
                return false;
            }
            ++end;
        }
        for (; k < end; ++k) {
            set(lower, byRank[k].second);
        }
    }
    return true;
}

bool ChannelPriorities::close(std::string &message, bool &total) {
    classify();
    const std::vector<Row> direct = directEdges();
    closed = true;
    total = false;
    if (closeAcyclic(direct)) {
        total = ranked();
        return true;
    }
    closeAny(direct);
    // Reports the lowest index that lies above itself. With 1 above 2 and 2 above 1, that is 1.
    for (size_t i = 0; i < side; ++i) {
        if (test(below[classOf[i]], classOf[i])) {
            message = (boost::format("$Inconsistent_priorities_for_channels %1% $and %1%") % i).str();
            break;
        }
    }
    return false;
}

bool ChannelPriorities::above(size_t a, size_t b) const {
    if (!sized()) {
        return false;
    }
    KALMUR_ASSERT(closed && a < side && b < side);
    return test(below[classOf[a]], classOf[b]);
}
