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
    if (vsnprintf(message, sizeof(message), fmt, args) < 0) {
        message[0] = '\0';
    }
}

void KalmurException::setMessage(const char *text) {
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
    if (copy == nullptr) {
        throw std::bad_alloc();
    }
    return copy;
}
} // namespace

SuccessorException::SuccessorException(const char *state, const char *channel, const char *message)
    : state(nullptr), channel(nullptr) {
    setMessage(message);
    this->state = duplicate(state);
    try {
        this->channel = duplicate(channel);
    } catch (...) {
        free(this->state);
        throw;
    }
}

SuccessorException::SuccessorException(const SuccessorException &other)
    : RuntimeException(other), state(nullptr), channel(nullptr) {
    state = duplicate(other.state);
    try {
        channel = duplicate(other.channel);
    } catch (...) {
        free(state);
        throw;
    }
}

SuccessorException &SuccessorException::operator=(const SuccessorException &other) {
    if (this != &other) {
        char *newState = duplicate(other.state);
        char *newChannel = nullptr;
        try {
            newChannel = duplicate(other.channel);
        } catch (...) {
            free(newState);
            throw;
        }
        RuntimeException::operator=(other);
        free(state);
        free(channel);
        state = newState;
        channel = newChannel;
    }
    return *this;
}

SuccessorException::~SuccessorException() {
    free(state);
    free(channel);
}

Bug::Bug(const boost::format &message) : std::logic_error(message.str()) {}
