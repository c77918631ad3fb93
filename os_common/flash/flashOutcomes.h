// Outcomes of flashing one device. Every per-device flash ends by throwing
// exactly one of these, success included; the code is the internal status
// (InternalStatus) that the task folds into its own status.
//
// They are declared in FlashTaskOutcomes, a base of FlashTask, so that they
// are reached as FlashTask::FlashFailedException and so on.
#pragma once

#include "os_common/exception_handling/runtimeExceptionBase.h"
#include "os_common/installer/internalStatus.h"

#include <string>

namespace VelaComponent {

// Holds only the outcome classes. FlashTask::FlashDevices catches them most-derived first, so a
// class placed under a different base changes which counter and which report path it gets.
struct FlashTaskOutcomes {
    // Base and catch category of every outcome; code 0.
    class FlashException : public RuntimeExceptionBase {
    public:
        // Gives an empty file name and line -1; CommandFailureException's message-only constructor
        // goes through this one.
        explicit FlashException(const std::string& message) : RuntimeExceptionBase(message, std::string(), -1) {}
        FlashException(const std::string& message, const std::string& file, int line)
            : RuntimeExceptionBase(message, file, line)
        {
        }
    };

    // Base of the successes; code 0.
    class FlashSuccessException : public FlashException {
    public:
        FlashSuccessException(const std::string& message, const std::string& file, int line)
            : FlashException(message, file, line)
        {
        }
    };

    class ImmediateFlashSuccessException : public FlashSuccessException {
    public:
        ImmediateFlashSuccessException(const std::string& file, int line)
            : FlashSuccessException("NDU flashing completed successfully", file, line)
        {
            // Caught as a FlashSuccessException by FlashTask, so it is counted as Activated.
            SetCode(ImmediateFlashSuccess);
        }
    };

    // Base of the deferred successes.
    class FlashDeferredGenericSuccessException : public FlashSuccessException {
    public:
        FlashDeferredGenericSuccessException(const std::string& message, const std::string& file, int line)
            : FlashSuccessException(message, file, line)
        {
            // Every deferred success starts with this code; a derived constructor that runs after
            // it can replace it.
            SetCode(DeferredFlashSuccess);
        }
    };

    class DeferredFlashSuccessException : public FlashDeferredGenericSuccessException {
    public:
        DeferredFlashSuccessException(const std::string& file, int line)
            : FlashDeferredGenericSuccessException("Deferred flashes will be performed on next system reboot", file,
                                                   line)
        {
            // Sets the same code the base constructor has already set.
            SetCode(DeferredFlashSuccess);
        }
    };

    class DeferredFlashSuccessPowerCycleException : public FlashDeferredGenericSuccessException {
    public:
        // Only the file is passed in: the line recorded is this header's own __LINE__, not the
        // line that threw. FlashingInterruptException works the same way.
        explicit DeferredFlashSuccessPowerCycleException(const std::string& file)
            : FlashDeferredGenericSuccessException("Deferred flashes will be performed on next system power cycle",
                                                   file, __LINE__)
        {
            // FlashTask catches this class before its generic base and counts it as
            // PowerCycleNeeded instead of RebootNeeded.
            SetCode(DeferredFlashSuccess);
        }
    };

    class DeferredFlashSuccessWithLogException : public FlashDeferredGenericSuccessException {
    public:
        DeferredFlashSuccessWithLogException(const std::string& file, int line)
            : FlashDeferredGenericSuccessException("Deferred flashes will be performed on next system reboot", file,
                                                   line)
        {
            // Replaces the base code with DeferredFlashSuccessWithLog; FlashTask still counts it
            // as RebootNeeded, because it catches it through the generic base.
            SetCode(DeferredFlashSuccessWithLog);
        }
    };

    class FlashingInterruptException : public FlashException {
    public:
        explicit FlashingInterruptException(const std::string& file)
            : FlashException("Flashing interrupted", file, __LINE__)
        {
            // FlashTask treats this outcome as incomplete: it is escalated directly, without the
            // check after the flash or the read of held firmware.
            SetCode(FlashingInterrupted);
        }
    };

    class FlashNotAllowedException : public FlashException {
    public:
        FlashNotAllowedException(const std::string& file, int line)
            : FlashException("Cancelled queued flashes, if any", file, line)
        {
            // The fixed message is followed by whatever the thrower appends with <<; FlashTask's
            // presence and status checks add their reason this way.
            SetCode(FlashNotAllowed);
        }
    };

    class FlashFailedException : public FlashException {
    public:
        FlashFailedException(const std::string& file, int line) : FlashException("Flash failed", file, line)
        {
            // CompleteFlash treats any code at or above FlashFailed as a failure that warrants
            // asking the device which firmware it holds, so the order of the codes matters.
            SetCode(FlashFailed);
        }
        FlashFailedException(const std::string& message, const std::string& file, int line)
            : FlashException(message, file, line)
        {
            SetCode(FlashFailed);
        }
    };

    class CommandFailureException : public FlashException {
    public:
        CommandFailureException(const std::string& file, int line) : FlashException("Command failed", file, line)
        {
            // Either of the other constructors sets this same code.
            SetCode(CommandFailure);
        }
        explicit CommandFailureException(const std::string& message) : FlashException(message)
        {
            SetCode(CommandFailure);
        }
        CommandFailureException(const std::string& message, const std::string& file, int line)
            : FlashException(message, file, line)
        {
            SetCode(CommandFailure);
        }
    };

    class UnexpectedErrorException : public FlashException {
    public:
        UnexpectedErrorException(const std::string& file, int line) : FlashException("Unexpected error", file, line)
        {
            SetCode(UnexpectedError);
        }
    };

    class InternalErrorException : public FlashException {
    public:
        InternalErrorException(const std::string& file, int line) : FlashException("Internal error", file, line)
        {
            // FlashTask uses this code for null devices or interfaces, for a Flash that returns
            // without an outcome, and for devices left without any outcome.
            SetCode(InternalError);
        }
    };
};

} // namespace VelaComponent
