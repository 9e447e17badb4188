#pragma once
// The exception tree of the protocol stack: every failure of the message
// model, the SMTP client and the transport is an EIdException with a fixed
// English message.
#include <exception>
#include <string>

class EIdException : public std::exception {
public:
    explicit EIdException(std::string message) : fMessage(std::move(message)) {}
    const char* what() const noexcept override { return fMessage.c_str(); }
    const std::string& Message() const noexcept { return fMessage; }

private:
    std::string fMessage;
};

// Ends that callers treat as normal rather than as errors.
class EIdSilentException : public EIdException {
public:
    using EIdException::EIdException;
};

class EIdConnClosedGracefully : public EIdSilentException {
public:
    EIdConnClosedGracefully() : EIdSilentException("Connection Closed Gracefully.") {}
};

// Declares an exception class with a fixed default message.
#define ID_DECLARE_EXCEPTION(Name, Base, DefaultMessage)              \
    class Name : public Base {                                          \
    public:                                                             \
        Name() : Base(DefaultMessage) {}                                \
        explicit Name(std::string message) : Base(std::move(message)) {} \
    }
