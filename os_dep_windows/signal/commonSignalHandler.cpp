/*
 * Keeps one process-wide CommonSignalHandler for SIGINT, and every method changes the C runtime's
 * handler through SetHandler. InstallSaved installs handler_, records the handler it replaced in
 * previous_ and sets saved_. RestoreHandler reinstalls that record and clears saved_, so it must
 * follow an InstallSaved.
 */
#include "os_dep_windows/signal/commonSignalHandler.h"

#include "platform/win_signal.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {
CommonSignalHandler g_signalHandler;
} // namespace

CommonSignalHandler& CommonSignalHandler::Instance()
{
    return g_signalHandler;
}

CommonSignalHandler::CommonSignalHandler() : signal_(SIGINT), saved_(0), handler_(nullptr), previous_(nullptr) {}

CommonSignalHandler::~CommonSignalHandler()
{
    try {
        // SetDefault can throw; the catches keep an exception from leaving the destructor, where
        // it would end the process.
        SetDefault();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Failed to set signal to default:\n%s", e.what());
    } catch (...) {
        std::fprintf(stderr, "Failed to set signal to default");
    }
}

CommonSignalHandler::Handler CommonSignalHandler::SetHandler(int signalNumber, Handler handler)
{
    // A null handler is mapped to SIG_DFL, the default action.
    const _crt_signal_t replaced = signal(signalNumber, handler != nullptr ? handler : SIG_DFL);
    if (replaced == SIG_ERR) {
        // errno is copied first so that building the message cannot overwrite it.
        const int error = errno;
        VELA_THROW_DETAIL(FailedSetSignalHandlerException, "Signal: " << signalNumber << " (" << signalNumber
                                                                      << ")\n" << std::string(std::strerror(error))
                                                                      << "\n");
    }
    // SIG_DFL is mapped back to null, so null means the default action both ways: the first call
    // with the default in force returns nullptr.
    return replaced == SIG_DFL ? nullptr : replaced;
}

void CommonSignalHandler::InstallSaved()
{
    previous_ = SetHandler(signal_, handler_);
    saved_ = 1;
}

void CommonSignalHandler::InstallInterruptHandler()
{
    handler_ = &VelaComponent::OnInterrupt;
    // The replaced handler is dropped, so previous_ keeps what InstallSaved recorded.
    SetHandler(signal_, handler_);
}

CommonSignalHandler::Handler CommonSignalHandler::RestoreHandler()
{
    // Without an InstallSaved since the last restore, previous_ holds no recorded handler.
    if (saved_ == 0) {
        VELA_THROW(InvalidPreviousHandlerException);
    }
    handler_ = previous_;
    Handler replaced = SetHandler(signal_, handler_);
    // Clearing the flag makes a second RestoreHandler throw until InstallSaved runs again.
    saved_ = 0;
    return replaced;
}

void CommonSignalHandler::SetDefault()
{
    handler_ = nullptr;
    SetHandler(signal_, handler_);
}
