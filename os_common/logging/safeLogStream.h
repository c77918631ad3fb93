// Locked log streams: a base whose writes hold the stream's mutex, and a
// stream that forwards each text to a function.
#pragma once

#include "os_common/exception_handling/printableInterface.h"
#include "os_common/logging/logStream.h"
#include "os_common/threads/commonLock.h"
#include "os_common/threads/nonCopyable.h"

#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

template <typename Mutex>
class SafeLogStreamBase : public LogStreamBase {
public:
    // The base behaviour under the stream's mutex.
    int64_t WriteText(const char* text) override
    {
        return Locked<FailedWriteException>([&] { return LogStreamBase::WriteText(text); });
    }

    // Under the mutex, so that a copy is never taken in the middle of a write.
    std::string GetText() override
    {
        return Locked<FailedWriteException>([&] { return LogStreamBase::GetText(); });
    }

protected:
    // Runs work under the stream's mutex. A std::exception from it is raised
    // again as Wrapper built from it, after the mutex is released; any other
    // exception passes unchanged.
    template <typename Wrapper, typename Work>
    auto Locked(Work&& work) -> decltype(work())
    {
        try {
            VELA_SYNCHRONIZED(&mutex_)
            {
                return work();
            }
        } catch (const std::exception& caught) {
            throw Wrapper(caught);
        }
        throw Wrapper(std::runtime_error("stream lock not taken"));
    }

    Mutex mutex_;
};

template <typename Mutex>
class FunctionLogStream : public SafeLogStreamBase<Mutex>, public VelaComponent::NonCopyable {
public:
    typedef void (*Function)(const WCHAR* text);

    VELA_WRAPPED_EXCEPTION_CLASS(FailedSetFunctionException, LogStreamBase::LogStreamException);

    FunctionLogStream() : function_(nullptr) {}

    // Formats and keeps the text; then, when a function is set, formats the
    // text again (the kept text already holds it), widens it byte for byte
    // and passes it to the function, still under the mutex.
    int64_t WriteText(const char* text) override
    {
        return this->template Locked<LogStreamBase::FailedWriteException>([&]() -> int64_t {
            const int64_t length = LogStreamBase::WriteText(text);
            if (function_ != nullptr && text != nullptr) {
                const WideString wide = PrintableInterface::Widen(this->FormatLine(text));
                function_(wide.c_str());
            }
            return length;
        });
    }

    // Null switches forwarding off.
    virtual void SetFunction(Function function)
    {
        this->template Locked<FailedSetFunctionException>([&] { function_ = function; });
    }

private:
    Function function_;
};
