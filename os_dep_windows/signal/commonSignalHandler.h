// Installs a handler for the console interrupt (SIGINT) through the C
// runtime, remembers the handler that was in force before and puts it back.
#pragma once

#include "os_common/exception_handling/runtimeExceptionBase.h"
#include "os_common/threads/nonCopyable.h"
#include "os_dep_windows/signal/interruptFlag.h"

#include <cstdint>
#include <exception>

class CommonSignalHandler : public VelaComponent::NonCopyable {
public:
    // A signal handler: takes the signal number.
    typedef void (*Handler)(int);

    VELA_EXCEPTION_CLASS(FailedSetSignalHandlerException, RuntimeExceptionBase, "Failed to modify the signal handler");
    VELA_EXCEPTION_CLASS(InvalidPreviousHandlerException, RuntimeExceptionBase,
                         "The old signal handler has not been initialized");

    CommonSignalHandler();
    // Puts the default action back.
    ~CommonSignalHandler() override;

    // The one process-wide object (static storage).
    static CommonSignalHandler& Instance();

    // Installs the handler (null: the default action); returns the one it
    // replaced.
    Handler SetHandler(int signalNumber, Handler handler);
    // Installs the stored handler and records the one it replaced.
    void InstallSaved();
    // Stores the interrupt callback as the handler and installs it; the
    // handler it replaces is not recorded.
    void InstallInterruptHandler();
    // Puts the recorded handler back; returns the one it replaced.
    Handler RestoreHandler();
    // Stores and installs the default action.
    void SetDefault();

    int32_t GetSignal() const { return signal_; }
    bool IsSaved() const { return saved_ != 0; }
    Handler GetHandler() const { return handler_; }
    Handler GetPrevious() const { return previous_; }

private:
    int32_t signal_;
    uint32_t saved_;
    Handler handler_;
    Handler previous_;
};

// End of a protected run: clear the flag and put the recorded handler back,
// ignoring a standard exception from the restore.
inline void RestoreAfterRun(CommonSignalHandler& handler)
{
    VelaComponent::ClearInterrupted();
    try {
        handler.RestoreHandler();
    } catch (const std::exception&) {
    }
}

// The sequence run around the task pool: clear the interrupted flag, record
// the current handler, install the interrupt callback, run; then, whether
// the run returned or raised, clear the flag and restore the recorded
// handler (a standard exception from the restore is ignored) and return the
// run's result or pass its exception on.
template <typename Run>
auto RunWithInterruptHandler(CommonSignalHandler& handler, Run run) -> decltype(run())
{
    VelaComponent::ClearInterrupted();
    handler.InstallSaved();
    try {
        handler.InstallInterruptHandler();
    } catch (...) {
        RestoreAfterRun(handler);
        throw;
    }
    try {
        auto result = run();
        RestoreAfterRun(handler);
        return result;
    } catch (...) {
        RestoreAfterRun(handler);
        throw;
    }
}

