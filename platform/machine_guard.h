// Layer calls answered by the simulated machine fail the Windows way when
// the machine cannot answer (a description that cannot be read, a value of
// the wrong type): the caller gets the call's failure value and a last
// error, never an exception thrown through a Windows function.
#pragma once

#include "platform/win_error.h"

#include <exception>
#include <new>

namespace platform {

// Writes why the machine could not answer to standard error, once per
// distinct reason.
void ReportMachineFailure(const char* what) noexcept;

// The body's result; on an exception, failure with the last error set to
// ERROR_NOT_ENOUGH_MEMORY or ERROR_GEN_FAILURE.
template <typename Result, typename Body>
Result AskMachine(Result failure, Body&& body) noexcept
{
    try {
        return body();
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    } catch (const std::exception& error) {
        ReportMachineFailure(error.what());
        SetLastError(ERROR_GEN_FAILURE);
    } catch (...) {
        ReportMachineFailure("unknown failure");
        SetLastError(ERROR_GEN_FAILURE);
    }
    return failure;
}

} // namespace platform
