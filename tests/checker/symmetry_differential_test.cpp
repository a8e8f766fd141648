// Symmetry reduction against no reduction: a random model over a scalarset gives the verdicts of the
// same model over an integer range, whose processes the reduction does not permute, for properties
// that every permutation of the processes leaves as they are.

#include "checker_support.h"
#include "support/soak.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using checkertest::CheckerFixture;

/// N processes P(i) of three locations with a local clock, sharing an int[0,2], a variable of the
/// index type, a bool per index and a channel; guards and updates refer to the process's own index,
/// the shared index variable and the flags. The text is written with the index type as TYPE.
std::string randomModel(std::mt19937 &random, int n) {
    auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    std::ostringstream out;
    out << "typedef TYPE id_t;\nint[0,2] v;\nid_t last;\nbool flag[id_t];\nchan go;\n"
        << "process P(const id_t i) {\n  clock x;\n  state l0";
    for (int l = 1; l < 3; ++l) {
        out << ", l" << l;
        if (pick(0, 2) == 0) {
            out << " { x <= " << pick(1, 3) << " }";
        }
    }
    out << ";\n";
    if (pick(0, 3) == 0) {
        out << "  " << (pick(0, 1) == 0 ? "urgent" : "commit") << " l" << pick(1, 2) << ";\n";
    }
    out << "  init l0;\n  trans ";
    static const char *const discrete[] = {"last == i", "last != i",  "flag[i]",
                                           "!flag[i]",  "flag[last]", "!flag[last]"};
    static const char *const updates[] = {"last = i", "flag[i] = true", "flag[i] = false",
                                          "flag[last] = false"};
    const int edges = n == 2 ? pick(3, 5) : pick(3, 4);
    for (int e = 0; e < edges; ++e) {
        const int source = e < 3 ? e : pick(0, 2);
        const int target = (source + pick(1, 2)) % 3;
        std::vector<std::string> guards;
        if (pick(0, 1) == 0) {
            guards.push_back(std::string("x ") + (pick(0, 1) == 0 ? ">= " : "<= ") +
                             std::to_string(pick(0, 3)));
        }
        if (pick(0, 1) == 0) {
            guards.push_back(discrete[pick(0, 5)]);
        }
        if (pick(0, 3) == 0) {
            guards.push_back("v == " + std::to_string(pick(0, 2)));
        }
        std::vector<std::string> assigns;
        if (pick(0, 1) == 0) {
            assigns.push_back("x = 0");
        }
        if (pick(0, 1) == 0) {
            assigns.push_back(updates[pick(0, 3)]);
        }
        if (pick(0, 3) == 0) {
            assigns.push_back("v = " + std::to_string(pick(0, 2)));
        }
        out << (e > 0 ? ",\n        " : "") << "l" << source << " -> l" << target << " {";
        for (size_t g = 0; g < guards.size(); ++g) {
            out << (g == 0 ? " guard " : " && ") << guards[g];
        }
        out << (guards.empty() ? "" : ";");
        if (pick(0, 3) == 0) {
            out << " sync go" << (pick(0, 1) == 0 ? "!" : "?") << ";";
        }
        for (size_t a = 0; a < assigns.size(); ++a) {
            out << (a == 0 ? " assign " : ", ") << assigns[a];
        }
        out << (assigns.empty() ? "" : ";") << " }";
    }
    out << ";\n}\nsystem P;\n";
    return out.str();
}

std::string withType(std::string model, const std::string &type) {
    model.replace(model.find("TYPE"), 4, type);
    return model;
}

TEST(SymmetryDifferential, aScalarsetGivesTheVerdictsOfAnIntegerRange) {
    const std::string queries = "E<> exists (i : id_t) P(i).l2 && last == i\n"
                                "E<> exists (i : id_t) P(i).l1 && flag[i] && v == 1\n"
                                "A[] forall (i : id_t) forall (j : id_t) P(i).l2 && P(j).l2 imply i == j\n"
                                "E<> forall (i : id_t) P(i).l1\n"
                                "A[] forall (i : id_t) P(i).l0 imply !flag[i] || v != 2\n"
                                "E<> deadlock\n"
                                "E[] forall (i : id_t) !P(i).l2\n"
                                "A<> exists (i : id_t) P(i).l1\n"
                                "(exists (i : id_t) P(i).l1 && flag[i]) --> (forall (i : id_t) !flag[i])\n";
    std::mt19937 random(soak::seed(20261214));
    for (int round = 0; round < soak::cases(12, 600); ++round) {
        const int n = 2 + round % 2;
        const std::string model = randomModel(random, n);
        const std::string size = std::to_string(n);
        Options options;
        options.searchOrder = static_cast<SearchOrder>(round / 2 % 2);
        options.representation = static_cast<Representation>(round / 4 % 2);
        CheckerFixture plain;
        ASSERT_TRUE(plain.load(withType(model, "int[0," + std::to_string(n - 1) + "]"), options)) << model;
        CheckerFixture reduced;
        ASSERT_TRUE(reduced.load(withType(model, "scalar[" + size + "]"), options)) << model;
        EXPECT_EQ(plain.check(queries), reduced.check(queries))
            << "round " << round << "\n"
            << withType(model, "scalar[" + size + "]") << "order " << static_cast<int>(options.searchOrder)
            << ", representation " << static_cast<int>(options.representation);
    }
}

} // namespace
