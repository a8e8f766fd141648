/*
 * Checks the console helpers by comparing the exact characters they produce. The printers write to
 * a string stream, whose text is compared whole or in parts. The stream buffer and the spinner
 * need a real FILE, so they are given temporary files, a pipe or a pseudo-terminal, and the bytes
 * are read back from the other side. The spinner's behaviour under TERM=dumb needs a fresh
 * process, so one test starts this same binary again with a filter for another test.
 */
#include "base/console.h"
#include "base/filestreambuffer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

std::string sizeText(uint64_t bytes) {
    std::ostringstream os;
    base_printSize(os, bytes);
    return os.str();
}

// The unit changes once the number would reach 1000, while the division is by 1024: 1000 bytes are
// 0.98 kB and print as 1.0kB. The cases sit on both sides of each rounding edge, such as 1075 /
// 1024 = 1.0498 against 1076 / 1024 = 1.0508.
TEST(Console, PrintSizeRoundsToOneDecimal) {
    const uint64_t KiB = 1024, MiB = KiB * 1024, GiB = MiB * 1024, TiB = GiB * 1024;
    const struct {
        uint64_t bytes;
        const char *text;
    } cases[] = {
        {0, "0B"},
        {999, "999B"},
        {1000, "1.0kB"}, // 0.98 kB
        {1023, "1.0kB"},
        {1024, "1.0kB"},
        {1536, "1.5kB"},
        {2024, "2.0kB"}, // 1.98 kB
        {1075, "1.0kB"}, // 1.0498
        {1076, "1.1kB"},
        {999 * KiB, "999.0kB"},
        {999 * KiB + 1000, "1.0MB"}, // 999.98 kB would print as 1000.0kB
        {32 * MiB, "32.0MB"},
        {1000 * MiB, "1.0GB"},
        {5 * TiB + TiB / 2, "5.5TB"},
        {2000 * TiB, "2000.0TB"}, // the unit table ends at TB
    };
    for (const auto &c : cases) {
        EXPECT_EQ(sizeText(c.bytes), c.text) << c.bytes;
    }
}

// Reads back what was written to a temporary FILE.
std::string contents(FILE *file) {
    // Switching a stream from writing to reading needs a repositioning call; rewind also flushes
    // what is still buffered. The caller keeps ownership and closes the file.
    rewind(file);
    std::string text;
    int c;
    while ((c = fgetc(file)) != EOF) {
        text.push_back(static_cast<char>(c));
    }
    return text;
}

TEST(Console, FileStreamBufferWritesThroughAndFlushes) {
    FILE *file = tmpfile();
    ASSERT_NE(file, nullptr);
    {
        // The inner scope ends the buffer's life before the file is read. The FILE stays open
        // afterwards, since the test goes on to read and close it.
        io::FileStreamBuffer buffer(file);
        std::ostream os(&buffer);
        os << "x=" << 42 << '\n';
    }
    EXPECT_EQ(contents(file), "x=42\n");
    fclose(file);

    // Destruction flushes even when nothing went through the buffer.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    FILE *out = fdopen(fds[1], "w");
    // Full buffering keeps the seven characters inside stdio, so the pipe stays empty until
    // something flushes the stream.
    setvbuf(out, nullptr, _IOFBF, 4096);
    fputs("pending", out);
    { io::FileStreamBuffer buffer(out); }
    char read[16] = {};
    // Reading before fclose matters, because fclose would flush too and hide a destructor that
    // does not. The last array byte is left zero to end the string.
    EXPECT_EQ(::read(fds[0], read, sizeof(read) - 1), 7);
    EXPECT_STREQ(read, "pending");
    fclose(out);
    close(fds[0]);
}

TEST(Console, SpinProgressOnlyOnTerminals) {
    FILE *file = tmpfile();
    ASSERT_NE(file, nullptr);
    // A temporary file is not a terminal, so nothing may be written to it.
    base_spinProgress(file);
    EXPECT_EQ(contents(file), "");
    fclose(file);

    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        GTEST_SKIP() << "no pseudo-terminal";
    }
    FILE *tty = fdopen(slave, "w");
    base_spinProgress(tty);
    base_spinProgress(tty);
    char read[8] = {};
    const char *term = getenv("TERM");
    if (term != nullptr && strcmp(term, "dumb") == 0) {
        // No output is expected here, so a blocking read would wait forever; in non-blocking mode
        // it fails at once with a negative result.
        fcntl(master, F_SETFL, O_NONBLOCK);
        EXPECT_LT(::read(master, read, sizeof(read)), 0);
    } else {
        ssize_t n = 0;
        // A terminal read may return fewer bytes than asked for, so reading goes on until both
        // steps, each a character and a backspace, have arrived.
        while (n < 4) {
            const ssize_t r = ::read(master, read + n, sizeof(read) - 1 - n);
            ASSERT_GT(r, 0);
            n += r;
        }
        EXPECT_EQ(std::string(read, 4), "|\b/\b");
    }
    fclose(tty);
    close(master);
}

TEST(Console, SpinProgressSilentWhenTermIsDumb) {
    // The flag is read at start-up, so run the terminal test again in a
    // process started with TERM=dumb.
    const char *term = getenv("TERM");
    if (term != nullptr && strcmp(term, "dumb") == 0) {
        GTEST_SKIP() << "covered by SpinProgressOnlyOnTerminals";
    }
    char self[4096] = {};
    // readlink adds no terminating NUL; the zeroed array and the byte held back supply it.
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof(self) - 1), 0);
    // The quotes keep a path with spaces in one piece. The child sees TERM=dumb and takes the
    // silent branch of the filtered test; its exit status carries the result back.
    const std::string command = std::string("TERM=dumb '") + self +
                                "' --gtest_filter=Console.SpinProgressOnlyOnTerminals >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
}

TEST(Console, DiagnosticPrinters) {
    std::ostringstream os;
    // Bits are numbered across words: 0x5 gives 0 and 2, and the top bit of the second word gives
    // 32 + 31 = 63. The leading number counts words, not set bits.
    const uint32_t bits[2] = {0x5u, 0x80000000u};
    base_printBitstring(os, bits, 2);
    EXPECT_EQ(os.str(), "(2){ 0 2 63 }");

    const int32_t ints[3] = {-1, 0, 17};
    os.str("");
    base_printInts(os, ints, 3);
    EXPECT_EQ(os.str(), "(3)[ -1 0 17 ]");
    os.str("");
    // Clearing the text with str leaves the format flags alone, so the printer picks up hex and
    // shows -1 as its 32-bit pattern. The flag must be reset before the decimal checks below.
    os << std::hex;
    base_printInts(os, ints, 1);
    EXPECT_EQ(os.str(), "(1)[ ffffffff ]");
    os << std::dec;

    const double doubles[2] = {0.5, -2};
    os.str("");
    base_printDoubles(os, doubles, 2);
    EXPECT_EQ(os.str(), "(2)[ 0.5 -2 ]");

    // Rows are packed without padding: entry (i, j) is bit 3 * i + j, so the diagonal is bits 0, 4
    // and 8.
    const uint32_t matrix[1] = {0b100010001}; // 3x3 identity
    os.str("");
    base_printBitMatrix(os, matrix, 3);
    EXPECT_EQ(os.str(), "1 0 0 \n0 1 0 \n0 0 1 \n");
}

// The bits of a word without the colour sequences.
std::string plainBits(const std::string &coloured) {
    std::string plain;
    for (size_t i = 0; i < coloured.size(); ++i) {
        if (coloured[i] == '\33') {
            // Lands on the m that closes the colour sequence, and the loop's increment steps past
            // it. Each escape character in the input needs such an m.
            i = coloured.find('m', i);
        } else {
            plain.push_back(coloured[i]);
        }
    }
    return plain;
}

TEST(Console, BitPrintersColourNibblesAndDifferences) {
    std::ostringstream os;
    base_printBits(os, 0x80000001u);
    EXPECT_EQ(plainBits(os.str()), "10000000000000000000000000000001");
    // The colour sequence takes six characters, so the seventh is the first digit, bit 0. The
    // output must also end with the sequence that restores the default colour.
    EXPECT_EQ(os.str().substr(0, 7), "\33[0;0m1");
    EXPECT_EQ(os.str().substr(os.str().size() - 6), "\33[0;0m");
    EXPECT_EQ(os.str().find("\33[0;31m"), std::string::npos);

    os.str("");
    base_printDiffBits(os, 0x1u, 0x3u);
    // The digits are those of the first value, lowest bit first; the second value affects just the
    // colouring.
    EXPECT_EQ(plainBits(os.str()), "10000000000000000000000000000000");
    EXPECT_NE(os.str().find("1\33[0;31m0"), std::string::npos); // bit 1 differs

    const uint32_t a[2] = {1, 0};
    const uint32_t b[2] = {1, 2};
    os.str("");
    base_printDiffBitArrays(os, a, b, 2);
    const std::string text = os.str();
    const std::string zeros(32, '0');
    // Each array gets its own line with a space between words. The second word of b is 2, so its
    // line shows 01 followed by 30 zeros.
    EXPECT_EQ(plainBits(text), "1" + zeros.substr(1) + " " + zeros + "\n" + "1" + zeros.substr(1) + " 01" +
                                   zeros.substr(2) + "\n");
    EXPECT_EQ(text.back(), '\n');
}

} // namespace
