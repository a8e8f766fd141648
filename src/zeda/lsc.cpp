// Live sequence charts: adding chart items, grouping them into simulation regions, and queries on
// regions and sets of regions.

#include "zeda/system.h"

#include <algorithm>
#include <cctype>
#include <list>

namespace ZEDA {

namespace {

// The symbol's data pointer is cast without a check, so callers must pass symbols whose data is an
// instanceLine_t. A null pointer comes through as null, which the anchor and message tests below
// allow for.
instanceLine_t *lineOf(const symbol_t &symbol) {
    symbol_t s = symbol;
    return static_cast<instanceLine_t *>(s.getData());
}

// Counts on from the last item's number rather than from the list size, so a gap left in the
// middle never leads to a number being used twice. With items 0, 1 and 3 the next is 4, where the
// size would give 3 again. An empty list starts at 0.
template <typename Item> int32_t nextNumber(const std::list<Item> &items) {
    return items.empty() ? 0 : items.back().number + 1;
}

// A condition may be anchored at several lines, and one match is enough. Null anchors are skipped.
bool anchoredAt(const condition_t &condition, int32_t line) {
    return std::any_of(
        condition.anchors.begin(), condition.anchors.end(),
        [line](const instanceLine_t *anchor) { return anchor != nullptr && anchor->number == line; });
}

bool anchoredAt(const update_t &update, int32_t line) {
    return update.anchor != nullptr && update.anchor->number == line;
}

// A number that is not in the list is ignored. getSimregions relies on this, because two messages
// at the same place can find the same condition or update and take its number out twice.
void removeNumber(std::list<int32_t> &numbers, int32_t number) {
    auto it = std::find(numbers.begin(), numbers.end(), number);
    if (it != numbers.end()) {
        numbers.erase(it);
    }
}

// List order decides when several items share the place. The pointer leads into the list itself,
// so it stays valid while other items are added, but not after the item is removed.
template <typename Item> Item *firstAt(std::list<Item> &items, int32_t location, int32_t line) {
    for (Item &item : items) {
        if (item.location == location && anchoredAt(item, line)) {
            return &item;
        }
    }
    return nullptr;
}

} // namespace

// Adding chart items

instanceLine_t &template_t::addInstanceLine() {
    instanceLines.emplace_back();
    instanceLine_t &line = instanceLines.back();
    // The size already includes the new line, so the first line gets 0 and a line's number is its
    // index among the instance lines.
    line.number = static_cast<int32_t>(instanceLines.size() - 1);
    return line;
}

message_t &template_t::addMessage(symbol_t source, symbol_t target, int32_t location, bool inPrechart) {
    message_t message;
    message.number = nextNumber(messages);
    message.location = location;
    message.source = lineOf(source);
    message.target = lineOf(target);
    message.inPrechart = inPrechart;
    // The list stores a copy, so the reference returned below must be to the stored element, not
    // to the local. Later additions to the list do not invalidate it.
    messages.push_back(message);
    return messages.back();
}

condition_t &template_t::addCondition(std::vector<symbol_t> anchors, int32_t location, bool inPrechart,
                                      bool hot) {
    condition_t condition;
    condition.number = nextNumber(conditions);
    condition.location = location;
    // Anchor order is kept because it matters later: getSimregions tries the anchors in this order
    // when it looks for an update to go with the condition.
    for (const symbol_t &anchor : anchors) {
        condition.anchors.push_back(lineOf(anchor));
    }
    condition.inPrechart = inPrechart;
    condition.hot = hot;
    conditions.push_back(condition);
    return conditions.back();
}

update_t &template_t::addUpdate(symbol_t anchor, int32_t location, bool inPrechart) {
    update_t update;
    update.number = nextNumber(updates);
    update.location = location;
    update.anchor = lineOf(anchor);
    update.inPrechart = inPrechart;
    updates.push_back(update);
    return updates.back();
}

// Instance lines

void instanceLine_t::addParameters(instance_t &instance, frame_t params,
                                   const std::vector<expression_t> &args) {
    // Must be read before the instance's parameters are appended, so that unbound counts the
    // line's own parameters alone. With one own parameter and two from the instance, unbound is 1
    // while parameters holds three.
    unbound = params.getSize();
    parameters = params;
    parameters.add(instance.parameters);
    mapping = instance.mapping;
    arguments = args.size();
    instantiated = instance.instantiated;
    // Binds arguments to the instance's parameters by position, overriding what the instance's
    // mapping held for them. With two arguments and three parameters, the third keeps the
    // instance's mapping. Surplus arguments are not mapped, though arguments still counts them.
    for (size_t i = 0; i < args.size() && i < instance.parameters.getSize(); ++i) {
        mapping[instance.parameters[static_cast<int32_t>(i)]] = args[i];
    }
}

std::vector<simregion_t> instanceLine_t::getSimregions(const std::vector<simregion_t> &simregions) {
    std::vector<simregion_t> result;
    for (const simregion_t &region : simregions) {
        // The message, update and condition pointers are followed without a null test, so a region
        // must have all three set. An element numbered -1 stands for one the region does not have.
        const message_t *message = region.message;
        bool involved =
            (message->number != -1 && ((message->source != nullptr && message->source->number == number) ||
                                       (message->target != nullptr && message->target->number == number))) ||
            (region.update->number != -1 && anchoredAt(*region.update, number)) ||
            (region.condition->number != -1 && anchoredAt(*region.condition, number));
        if (involved) {
            result.push_back(region);
        }
    }
    // The sort is not stable: regions that compare_simregion treats as equal may come out in
    // either order.
    std::sort(result.begin(), result.end(), compare_simregion());
    return result;
}

// Chart queries

bool template_t::isInvariantChart() const {
    // A timed automaton is never an invariant chart, whatever its chartMode holds.
    if (isTimedAutomaton) {
        return false;
    }
    std::string mode = chartMode;
    // Works on a copy, so chartMode keeps its spelling. The lambda takes an unsigned char because
    // std::tolower is undefined for negative values, which a plain char may have.
    std::transform(mode.begin(), mode.end(), mode.begin(), [](unsigned char c) { return std::tolower(c); });
    return mode == "invariant";
}

bool template_t::getCondition(instanceLine_t &line, int32_t location, condition_t *&condition) {
    // On failure the caller's pointer is left as it was, so only the return value tells whether it
    // was set by this call.
    condition_t *found = firstAt(conditions, location, line.number);
    if (found == nullptr) {
        return false;
    }
    condition = found;
    return true;
}

bool template_t::getUpdate(instanceLine_t &line, int32_t location, update_t *&update) {
    update_t *found = firstAt(updates, location, line.number);
    if (found == nullptr) {
        return false;
    }
    update = found;
    return true;
}

bool template_t::getUpdate(std::vector<instanceLine_t *> &lines, int32_t location, update_t *&update) {
    // The order of the lines decides which update wins when several lines have one at this
    // location. The line pointers must not be null.
    for (instanceLine_t *line : lines) {
        if (getUpdate(*line, location, update)) {
            return true;
        }
    }
    return false;
}

std::vector<simregion_t> template_t::getSimregions() {
    // These two lists hold the numbers of the conditions and updates that no region has taken yet.
    // The message pass and then the condition pass shorten them, and what remains gets regions of
    // its own.
    std::list<int32_t> conditionNumbers;
    std::list<int32_t> updateNumbers;
    for (const condition_t &condition : conditions) {
        conditionNumbers.push_back(condition.number);
    }
    for (const update_t &update : updates) {
        updateNumbers.push_back(update.number);
    }

    std::vector<simregion_t> result;
    int32_t counter = 0;

    // A message with the condition and the update at its place, the target's before the source's.
    for (message_t &message : messages) {
        simregion_t region;
        region.setMessage(messages, message.number);
        int32_t y = region.message->location;
        // A missing end becomes -1. addInstanceLine numbers lines from 0, so -1 matches none of
        // them.
        int32_t lines[2] = {region.message->target != nullptr ? region.message->target->number : -1,
                            region.message->source != nullptr ? region.message->source->number : -1};
        for (int32_t line : lines) {
            // The break keeps a region to one condition: one at the source is considered only if
            // the target has none. The update below is chosen separately, so it may come from the
            // other end.
            if (condition_t *condition = firstAt(conditions, y, line)) {
                region.condition = condition;
                removeNumber(conditionNumbers, condition->number);
                break;
            }
        }
        for (int32_t line : lines) {
            if (update_t *update = firstAt(updates, y, line)) {
                region.update = update;
                removeNumber(updateNumbers, update->number);
                break;
            }
        }
        // Regions are numbered in order of creation, across all three passes. The number is
        // therefore unique within one result, and chartcut_t identifies regions by it.
        region.number = counter++;
        result.push_back(region);
    }

    // Conditions left over, each with an update anchored at one of its anchors (in anchor order).
    for (int32_t number : std::list<int32_t>(conditionNumbers)) {
        simregion_t region;
        region.setCondition(conditions, number);
        for (const instanceLine_t *anchor : region.condition->anchors) {
            if (anchor == nullptr) {
                continue;
            }
            if (update_t *update = firstAt(updates, region.condition->location, anchor->number)) {
                region.update = update;
                removeNumber(updateNumbers, update->number);
                break;
            }
        }
        region.number = counter++;
        result.push_back(region);
    }

    // Only updates that joined neither a message nor a condition are left. With two messages, one
    // leftover condition and one leftover update, the regions are 0 and 1, then 2, then 3.
    for (int32_t number : updateNumbers) {
        simregion_t region;
        region.setUpdate(updates, number);
        region.number = counter++;
        result.push_back(region);
    }
    return result;
}

// Simulation regions

void simregion_t::setMessage(std::list<message_t> &messages, int32_t number) {
    // Stores a pointer into the caller's list, so the region must not outlive that list. An
    // unknown number leaves the current message in place.
    for (message_t &item : messages) {
        if (item.number == number) {
            message = &item;
            return;
        }
    }
}

void simregion_t::setCondition(std::list<condition_t> &conditions, int32_t number) {
    for (condition_t &item : conditions) {
        if (item.number == number) {
            condition = &item;
            return;
        }
    }
}

void simregion_t::setUpdate(std::list<update_t> &updates, int32_t number) {
    for (update_t &item : updates) {
        if (item.number == number) {
            update = &item;
            return;
        }
    }
}

// Sets of regions

void chartcut_t::erase(simregion_t region) {
    // Regions are matched by number alone, so the region must come from the same numbering as
    // those in the cut. At most one entry is removed, and an absent region changes nothing.
    auto it = std::find_if(simregions.begin(), simregions.end(),
                           [&region](const simregion_t &r) { return r.number == region.number; });
    if (it != simregions.end()) {
        simregions.erase(it);
    }
}

bool chartcut_t::contains(simregion_t region) const {
    return std::any_of(simregions.begin(), simregions.end(),
                       [&region](const simregion_t &r) { return r.number == region.number; });
}

bool chartcut_t::isInPrechart() const {
    // An empty cut counts as being in the prechart, since no region in it says otherwise.
    return std::all_of(simregions.begin(), simregions.end(),
                       [](const simregion_t &r) { return r.isInPrechart(); });
}

bool chartcut_t::isInPrechart(simregion_t region) const {
    return isInPrechart() && region.isInPrechart();
}

bool chartcut_t::equals(const chartcut_t &other) const {
    if (simregions.size() != other.simregions.size()) {
        return false;
    }
    // Compares regardless of order, crossing each match off a copy so that repeats count. For
    // numbers 1, 1, 2 against 1, 2, 2 the sizes agree, but the second 1 finds no partner and the
    // cuts differ.
    chartcut_t rest = other;
    for (const simregion_t &region : simregions) {
        if (!rest.contains(region)) {
            return false;
        }
        rest.erase(region);
    }
    return rest.simregions.empty();
}

} // namespace ZEDA
