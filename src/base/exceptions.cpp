/*
 * Fills and copies the exception objects. The printf-style constructors each open their own
 * argument list and hand it to one shared formatter, which writes into the buffer inside the
 * object, so the text from what() lives as long as the exception. The successor exception also
 * owns two heap texts, duplicated on construction and on every copy.
 */
#include "base/exceptions.h"

#include <boost/format.hpp>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

const char *KalmurException::what() const noexcept {
    return message;
}

void KalmurException::format(const char *fmt, va_list args) {
    // vsnprintf cuts and terminates by itself; after a negative result the buffer cannot be relied
    // on, so the message becomes empty.
    if (vsnprintf(message, sizeof(message), fmt, args) < 0) {
        message[0] = '\0';
    }
}

void KalmurException::setMessage(const char *text) {
    // strncpy writes no terminator when the text fills all 255 places, hence the next line.
    strncpy(message, text, sizeof(message) - 1);
    message[sizeof(message) - 1] = '\0';
}

RuntimeException::RuntimeException(const char *fmt, ...) {
    va_list args;
    va_start(args, fmt);
    format(fmt, args);
    va_end(args);
}

SystemException::SystemException(const char *fmt, ...) {
    va_list args;
    va_start(args, fmt);
    format(fmt, args);
    va_end(args);
}

InvalidOptionsException::InvalidOptionsException(const char *fmt, ...) {
    va_list args;
    va_start(args, fmt);
    format(fmt, args);
    va_end(args);
}

namespace {
char *duplicate(const char *text) {
    if (text == nullptr) {
        return nullptr;
    }
    char *copy = strdup(text);
    // strdup allocates with malloc, which matches the free in FreeText.
    if (copy == nullptr) {
        throw std::bad_alloc();
    }
    return copy;
}
} // namespace

SuccessorException::SuccessorException(const char *state, const char *channel, const char *message)
    : state(duplicate(state)), channel(duplicate(channel)) {
    setMessage(message);
}

SuccessorException::SuccessorException(const SuccessorException &other)
    : RuntimeException(other), state(duplicate(other.state.get())), channel(duplicate(other.channel.get())) {}

SuccessorException &SuccessorException::operator=(const SuccessorException &other) {
    if (this != &other) {
        // Both copies exist before this object changes, so a bad_alloc here leaves it as it was.
        Text newState(duplicate(other.state.get()));
        Text newChannel(duplicate(other.channel.get()));
        RuntimeException::operator=(other);
        state = std::move(newState);
        channel = std::move(newChannel);
    }
    return *this;
}

SuccessorException::~SuccessorException() = default;

Bug::Bug(const boost::format &message) : std::logic_error(message.str()) {}
