// Base of every exception of the component application.
//
// Raise pattern: build the exception with the source location, append details
// with operator<<, and throw a copy (VELA_THROW / VELA_THROW_DETAIL below). A
// copy recomputes its text without the location, so what() of the thrown
// exception is the message plus "\n\t" and the detail; ToString() adds the
// location in front.
#pragma once

#include "os_common/exception_handling/printableInterface.h"

#include <exception>
#include <ios>
#include <string>

class RuntimeExceptionBase : public PrintableInterface, public std::exception {
public:
    RuntimeExceptionBase(const std::string& message, std::string file, int line);
    RuntimeExceptionBase(const RuntimeExceptionBase& other);
    // Wraps another exception: its what() text becomes the message.
    explicit RuntimeExceptionBase(const std::exception& wrapped);
    RuntimeExceptionBase& operator=(const RuntimeExceptionBase& other);
    ~RuntimeExceptionBase() override = default;

    // Format with the location.
    std::string ToString() const override;
    // Location (when asked for and known) + ": ", the message, then "\n\t"
    // and the detail when there is one.
    virtual std::string Format(bool withLocation) const;
    // Format without the location.
    virtual std::string GetMessageText() const;
    // "file:line", "file:", "line" or empty.
    virtual std::string GetLocation() const;

    const char* what() const noexcept override;

    // Detail builders: append the operand's text, refresh what() (which then
    // shows the location) and never throw.
    RuntimeExceptionBase& operator<<(const char* text);
    RuntimeExceptionBase& operator<<(std::string text);
    RuntimeExceptionBase& operator<<(int value);
    RuntimeExceptionBase& operator<<(unsigned int value);
    RuntimeExceptionBase& operator<<(long value);
    RuntimeExceptionBase& operator<<(unsigned long value);
    RuntimeExceptionBase& operator<<(long long value);
    RuntimeExceptionBase& operator<<(unsigned long long value);
    RuntimeExceptionBase& operator<<(const void* pointer);
    // std::hex, std::showbase and the like: set the number format of the
    // builders that follow; append nothing.
    RuntimeExceptionBase& operator<<(std::ios_base& (*manipulator)(std::ios_base&));

    const std::string& GetMessage() const { return message_; }
    const std::string& GetFile() const { return file_; }
    int GetLine() const { return line_; }
    const std::string& GetDetail() const { return detail_; }
    // Status carried through the throw; 0 unless a derived class sets one.
    int GetCode() const { return code_; }

protected:
    void SetCode(int code) { code_ = code; }

private:
    template <typename T>
    RuntimeExceptionBase& Append(const T& value);

    std::string message_;
    std::string file_;
    int line_;
    std::string detail_;
    std::string cached_;
    int code_;
    std::ios_base::fmtflags format_;
};

// Declares a nested exception class with a fixed message: constructor
// (file, line) and the copy constructor.
#define VELA_EXCEPTION_CLASS(Name, Base, Message)                                        \
    class Name : public Base {                                                           \
    public:                                                                              \
        Name(const std::string& file, int line) : Base(std::string(Message), file, line) \
        {                                                                                \
        }                                                                                \
        Name(const Name& other) = default;                                               \
        Name& operator=(const Name& other) = default;                                    \
    }

// As VELA_EXCEPTION_CLASS, plus a constructor that wraps a caught exception.
#define VELA_WRAPPING_EXCEPTION_CLASS(Name, Base, Message)                               \
    class Name : public Base {                                                           \
    public:                                                                              \
        Name(const std::string& file, int line) : Base(std::string(Message), file, line) \
        {                                                                                \
        }                                                                                \
        explicit Name(const std::exception& wrapped) : Base(wrapped) {}                  \
        Name(const Name& other) = default;                                               \
        Name& operator=(const Name& other) = default;                                    \
    }

// A class whose only message is the text of the exception it wraps.
#define VELA_WRAPPED_EXCEPTION_CLASS(Name, Base)                        \
    class Name : public Base {                                          \
    public:                                                             \
        explicit Name(const std::exception& wrapped) : Base(wrapped) {} \
        Name(const Name& other) = default;                              \
        Name& operator=(const Name& other) = default;                   \
    }

// Throws Type built with the location of the raise site and no detail.
#define VELA_THROW(Type) throw Type(__FILE__, __LINE__)

// Throws a copy of Type built with the raise site's location and the details
// appended, e.g. VELA_THROW_DETAIL(X, "Exit with exit code " << GetLastError()).
#define VELA_THROW_DETAIL(Type, details)                     \
    do {                                                     \
        Type vela_raised_exception_(__FILE__, __LINE__);     \
        vela_raised_exception_ << details;                   \
        throw Type(vela_raised_exception_);                  \
    } while (0)
