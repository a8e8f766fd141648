/*
 * Checks arity and precedence against tables written in plain kind numbers, so inserting or
 * reordering kinds shows up as failures here. Both tests walk the values from 0 up to KIND_COUNT
 * and then try values outside that range. The two functions treat unknown kinds differently: arity
 * returns 0, while precedence throws.
 */
#include "zeda/kinds.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <stdexcept>
#include <string>

using namespace ZEDA;

namespace {

// Both ends are inclusive: {15, 15} adds one kind and {34, 41} adds eight. A range whose start
// exceeds its end adds nothing.
std::set<int> kindsIn(std::initializer_list<std::pair<int, int>> ranges) {
    std::set<int> kinds;
    for (auto [from, to] : ranges) {
        for (int k = from; k <= to; ++k) {
            kinds.insert(k);
        }
    }
    return kinds;
}

} // namespace

TEST(DataKinds, ArityOfEveryKind) {
    const std::set<int> one = kindsIn({{15, 15},
                                       {30, 30},
                                       {34, 41},
                                       {43, 44},
                                       {56, 59},
                                       {63, 64},
                                       {66, 66},
                                       {77, 77},
                                       {79, 79},
                                       {82, 82},
                                       {85, 86},
                                       {90, 90},
                                       {95, 99},
                                       {101, 101},
                                       {104, 104},
                                       {145, 145},
                                       {150, 151}});
    // These kinds have no arity of their own and report the value field passed as the second
    // argument.
    const std::set<int> list = {27, 28, 73, 74, 87, 100, 106};
    const std::set<int> four = {67, 68, 69, 70, 146, 147};
    const std::set<int> three = {80, 102};
    const std::set<int> none = kindsIn({{75, 76}, {92, 93}, {105, 105}, {107, 144}});
    for (int kind = 0; kind < Constants::KIND_COUNT; ++kind) {
        // Two is the default, so a kind that appears in none of the tables is expected to be
        // binary. Kind 0 takes this path, while kind 15 is found in one.
        uint32_t expected = 2;
        if (one.count(kind)) {
            expected = 1;
        } else if (list.count(kind)) {
            expected = 7; // the value field passed below
        } else if (four.count(kind)) {
            expected = 4;
        } else if (kind == 71) {
            expected = 8;
        } else if (kind == 72) {
            expected = 5;
        } else if (three.count(kind)) {
            expected = 3;
        } else if (none.count(kind)) {
            expected = 0;
        } else if (kind == Constants::BUILTIN) {
            expected = 1; // the value field 7 is cbrt, of one argument
        }
        EXPECT_EQ(expected, arity(kind, 7)) << "kind " << kind;
    }
    // Repeats the list kinds with value 0, which shows that the 7 above came from the argument and
    // is not a constant.
    for (int kind : list) {
        EXPECT_EQ(0u, arity(kind, 0)) << "kind " << kind;
    }
    for (int kind : {153, 154, 1000, -1}) {
        EXPECT_EQ(0u, arity(kind, 7)) << "kind " << kind;
    }
    // A library function call has its function's arguments; an unknown function has none.
    EXPECT_EQ(2u, arity(Constants::BUILTIN, 1));
    // The value field selects the library function here, so it is tried below and above the valid
    // range.
    EXPECT_EQ(0u, arity(Constants::BUILTIN, -1));
    EXPECT_EQ(0u, arity(Constants::BUILTIN, 1000));
}

TEST(DataKinds, PrecedenceOfEveryKind) {
    // A kind missing from this map is expected to throw, so leaving one out is itself a statement
    // about it.
    std::map<int, int> expected;
    // Setting a kind twice would silently keep the later number, so list each kind once. Note that
    // -1 is an ordinary result, as for kind 100; failure is signalled by the exception alone.
    auto set = [&](std::initializer_list<int> kinds, int p) {
        for (int k : kinds) {
            expected[k] = p;
        }
    };
    set({0, 1}, 70);
    set({2, 3, 4}, 80);
    set({5}, 37);
    set({6}, 30);
    set({7}, 35);
    set({8, 9}, 60);
    set({10}, 25);
    set({11}, 22);
    set({12}, 20);
    set({13, 14}, 55);
    set({15}, 100);
    set({16}, 14);
    set({17, 18, 21, 22, 23, 24, 25, 26}, 50);
    set({19, 20}, 40);
    set({27, 28, 29}, 7);
    set({30}, 90);
    set({31, 32, 33}, 8);
    set({34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44}, 100);
    set({45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55}, 10);
    set({56, 57, 58, 59, 63, 64}, 6);
    set({60}, 5);
    set({61, 62, 65}, 7);
    set({67, 68, 69, 70, 72}, 3);
    set({73}, 50);
    set({77, 78, 79, 80, 81, 82, 88, 89}, 3);
    set({83, 85, 86, 87}, 7);
    set({84}, 60);
    set({90, 91}, 5);
    set({92, 93, 105, 106}, 110);
    set({94, 95, 96, 97, 98, 101, 107}, 100);
    set({99}, 90);
    set({100}, -1);
    set({102}, 15);
    set({103}, 4);
    set({104}, 0);
    set({145, 146, 147, 148, 149, 150, 151}, -1);
    set({152}, 100);
    // The map covers 111 of the 153 kinds. The loop expects an exception for the other 42: kinds
    // 66, 71, 74, 75 and 76, and the 37 kinds from 108 to 144.
    for (int kind = 0; kind < Constants::KIND_COUNT; ++kind) {
        auto it = expected.find(kind);
        if (it != expected.end()) {
            EXPECT_EQ(it->second, precedence(kind)) << "kind " << kind;
        } else {
            try {
                precedence(kind);
                // Reached only when precedence returns a number for a kind that should have none.
                ADD_FAILURE() << "kind " << kind << " has a precedence";
            } catch (const std::runtime_error &e) {
                EXPECT_STREQ("Strange expression", e.what());
            }
        }
    }
    // Only the kinds listed without a printed form, the type kinds and unknown values lack one.
    EXPECT_EQ(153u - 5u - 37u, expected.size());
    // 153 is the first value past the table, and -1 checks the lower end.
    for (int kind : {153, 500, -1}) {
        EXPECT_THROW(precedence(kind), std::runtime_error);
    }
}
