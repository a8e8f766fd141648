// Turns a pipelineopts input into what the command-line program reads, to replay it there:
//   fuzz_unpackopts INPUT DIR
// writes DIR/model.xta and DIR/model.q and prints the options on one line, led by
// "KALMUR_OLD_SYNTAX=1" when the input reads the model in the old syntax.

#include "modelandqueries.h"
#include "optionbytes.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace {

bool writeFile(const std::string &name, const std::string &text) {
    std::ofstream out(name, std::ios::binary);
    out << text;
    return static_cast<bool>(out);
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::cerr << "usage: " << argv[0] << " INPUT DIR\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (!in || bytes.size() < OPTION_BYTES) {
        std::cerr << argv[1] << ": unreadable or shorter than the option bytes\n";
        return 1;
    }
    // The harness's default query.
    const ModelAndQueries texts =
        splitModelAndQueries(bytes.data() + OPTION_BYTES, bytes.size() - OPTION_BYTES, "A[] not deadlock");
    const std::string dir = argv[2];
    if (!writeFile(dir + "/model.xta", texts.model) || !writeFile(dir + "/model.q", texts.queries)) {
        std::cerr << "cannot write into " << dir << '\n';
        return 1;
    }
    std::string line = oldSyntax(bytes.data()) ? "KALMUR_OLD_SYNTAX=1" : "";
    for (const std::string &argument : optionArguments(bytes.data())) {
        line += (line.empty() ? "" : " ") + argument;
    }
    std::cout << line << '\n';
    return 0;
}
