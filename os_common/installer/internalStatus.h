// Status codes of the component. The numeric value of an internal code is also
// its severity: where outcomes meet, the highest code wins.
#pragma once

namespace VelaComponent {

enum InternalStatus : int {
    Success = 0,
    FlashNotRequired = 2,
    NoFlashAttemptMade = 3,
    EarlyReturnSuccess = 10,
    ImmediateFlashSuccess = 20,
    DeferredFlashSuccess = 21,
    DeferredFlashSuccessWithLog = 101,
    FlashingInterrupted = 102,
    FlashNotAllowed = 103,
    DependencyOrTool = 106,
    FlashFailed = 107,
    CommandFailure = 130,
    UnexpectedError = 140,
    InternalError = 150,
};

// The host's exit status.
enum ExitStatus : int {
    FatalError = 0,
    Updated = 1,
    RebootRequired = 2,
    NotAttempted = 3,
};

} // namespace VelaComponent
