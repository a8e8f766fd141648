#pragma once

#include <cstdio>
#include <ostream>
#include <streambuf>

namespace io {

/// Unbuffered stream buffer over a C library FILE stream (not owned), so that
/// stream printers can write to a FILE. Build it on the stack with an
/// std::ostream over it; its destruction flushes the FILE stream, which must
/// stay open for as long as the buffer lives.
class FileStreamBuffer : public std::streambuf {
public:
    explicit FileStreamBuffer(FILE *file) : file(file) {}
    FileStreamBuffer(const FileStreamBuffer &) = delete;
    FileStreamBuffer &operator=(const FileStreamBuffer &) = delete;
    ~FileStreamBuffer() override { fflush(file); }

protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) {
            return traits_type::not_eof(c);
        }
        return fputc(traits_type::to_char_type(c), file);
    }

private:
    FILE *file;
};

/// Runs a stream printer `print(std::ostream&)` against a FILE stream.
template <class Print> void printToFile(FILE *file, Print print) {
    FileStreamBuffer buffer(file);
    std::ostream os(&buffer);
    print(os);
}

} // namespace io
