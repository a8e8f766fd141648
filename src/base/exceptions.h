#pragma once

// The verifier's own exception classes. Messages may be plain text or message
// keys ("$Some_key"); keys are rendered only when printed.

#include "base/position.h"

#include <boost/format/format_fwd.hpp>
#include <cstdarg>
#include <cstdlib>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>

/// Root of the printf-formatted exceptions: the message lives in a fixed
/// 256-character buffer inside the object (longer messages are cut to 255).
class KalmurException : public std::exception {
public:
    const char *what() const noexcept override;

protected:
    KalmurException() { message[0] = '\0'; }
    // Formats into the buffer; never fails, cuts an over-long message.
    void format(const char *fmt, va_list args);
    void setMessage(const char *text);

    char message[256];
};

/// A run-time fault in the model or in a checker's parameters. The format
/// and its arguments must match as for printf (the compiler checks it).
class RuntimeException : public KalmurException {
public:
    explicit RuntimeException(const char *format, ...) __attribute__((format(printf, 2, 3)));

protected:
    RuntimeException() = default;
};

/// A property or option that cannot be handled on the model at hand.
class SystemException : public KalmurException {
public:
    explicit SystemException(const char *format, ...) __attribute__((format(printf, 2, 3)));
};

/// Invalid options (nothing raises it at present).
class InvalidOptionsException : public KalmurException {
public:
    explicit InvalidOptionsException(const char *format, ...) __attribute__((format(printf, 2, 3)));
};

/// Raised when the successors of a state cannot be enumerated. Carries its own
/// copies of the state text and the channel name, so the thrower may free its
/// texts before the exception is caught; copies duplicate them again. The
/// message must not be null; the two texts may be.
class SuccessorException : public RuntimeException {
public:
    SuccessorException(const char *state, const char *channel, const char *message);
    SuccessorException(const SuccessorException &other);
    SuccessorException &operator=(const SuccessorException &other);
    ~SuccessorException() override;

private:
    struct FreeText {
        void operator()(char *text) const { std::free(text); }
    };
    using Text = std::unique_ptr<char, FreeText>;
    Text state;
    Text channel;
};

/// An internal fault of the verifier.
class Bug : public std::logic_error {
public:
    explicit Bug(const std::string &message) : std::logic_error(message) {}
    explicit Bug(const boost::format &message);
};

/// A fault in the model found by the compiler, with where it was found.
class CompileError : public std::runtime_error {
public:
    CompileError(const std::string &message, base::position_t position)
        : std::runtime_error(message), position(position) {}
    base::position_t getPosition() const { return position; }

private:
    base::position_t position;
};

/// A clock constraint whose bound may lie beyond what a zone holds. In a property it is the
/// property's own value that fails, so the property is aborted and the next one runs.
class ClockBoundOutOfRange : public CompileError {
public:
    using CompileError::CompileError;
};

/// A model expression that cannot be evaluated (division by zero, index out
/// of range, ...), with where it was found.
class CannotEvaluateExpression : public std::runtime_error {
public:
    CannotEvaluateExpression(const std::string &message, base::position_t position)
        : std::runtime_error(message), position(position) {}
    base::position_t getPosition() const { return position; }

private:
    base::position_t position;
};

/// A limit of the executable model was exceeded.
class RuntimeError : public std::runtime_error {
public:
    explicit RuntimeError(const std::string &message) : std::runtime_error(message) {}
};

/// The initial state violates an invariant.
class InitialStateUndefinedException : public std::runtime_error {
public:
    InitialStateUndefinedException() : std::runtime_error("The initial state is undefined") {}
};
