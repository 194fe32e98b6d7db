#pragma once

#include <exception>
#include <string>

namespace kivo {

// Base of the engine's exceptions. Each layer has its own class whose printed form is
// "ClassName: message"; what() gives the message alone.
class EngineException : public std::exception {
public:
    explicit EngineException(std::string message) : message_(std::move(message)) {}

    const char* what() const noexcept override { return message_.c_str(); }
    const std::string& message() const noexcept { return message_; }
    virtual const char* className() const noexcept { return "EngineException"; }
    virtual std::string toString() const { return std::string(className()) + ": " + message_; }

private:
    std::string message_;
};

// Declares a layer's exception class with its printed name.
#define KIVO_DECLARE_EXCEPTION(Name, Base)                                \
    class Name : public Base {                                            \
    public:                                                               \
        using Base::Base;                                                 \
        const char* className() const noexcept override { return #Name; } \
    };

// General failures with the runtime's own printed forms.
class StateError : public EngineException {
public:
    using EngineException::EngineException;
    const char* className() const noexcept override { return "StateError"; }
    std::string toString() const override { return "Bad state: " + message(); }
};

class ArgumentError : public EngineException {
public:
    using EngineException::EngineException;
    const char* className() const noexcept override { return "ArgumentError"; }
    std::string toString() const override { return "Invalid argument(s): " + message(); }
};

KIVO_DECLARE_EXCEPTION(FormatException, EngineException)
KIVO_DECLARE_EXCEPTION(RangeError, EngineException)

} // namespace kivo
