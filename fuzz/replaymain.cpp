// Runs each input file once through a fuzz harness, without the fuzzer: the suite's replay of the
// committed corpora and crash reproducers, built by the suite's own compiler and sanitizers.
//   fuzz_replay_HARNESS FILE...
// Fails on the first input that crashes the harness (the sanitizers end the program), that runs longer
// than the time limit or whose run pushes the peak memory over the limit.

#include <sys/resource.h>

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <unistd.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int *argc, char ***argv);

namespace {

// The fuzzer gave each input 5 s in a clang build; the margin is for a loaded test machine.
constexpr unsigned TIME_LIMIT_SECONDS = 30;
constexpr long MEMORY_LIMIT_KB = 2048L * 1024;

const char *currentInput = "";

void onTimeOut(int) {
    // Only async-signal-safe calls here.
    const char text[] = "replay: time limit exceeded on ";
    (void)!write(STDERR_FILENO, text, sizeof text - 1);
    for (const char *p = currentInput; *p != '\0'; ++p) {
        (void)!write(STDERR_FILENO, p, 1);
    }
    (void)!write(STDERR_FILENO, "\n", 1);
    _exit(1);
}

bool readFile(const char *name, std::vector<uint8_t> &bytes) {
    std::ifstream in(name, std::ios::binary);
    if (!in) {
        return false;
    }
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

long peakMemoryKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE...\n", argv[0]);
        return 2;
    }
    if (LLVMFuzzerInitialize != nullptr) {
        LLVMFuzzerInitialize(&argc, &argv);
    }
    std::signal(SIGALRM, onTimeOut);
    std::vector<uint8_t> bytes;
    for (int i = 1; i < argc; ++i) {
        currentInput = argv[i];
        if (!readFile(argv[i], bytes)) {
            std::fprintf(stderr, "replay: cannot read %s\n", argv[i]);
            return 1;
        }
        alarm(TIME_LIMIT_SECONDS);
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
        alarm(0);
        if (peakMemoryKb() > MEMORY_LIMIT_KB) {
            std::fprintf(stderr, "replay: memory limit exceeded on %s\n", argv[i]);
            return 1;
        }
    }
    std::printf("replayed %d inputs\n", argc - 1);
    return 0;
}
