// Writes a setup-log line from a member of the base component, naming the
// source file and line.
#pragma once

#define SETUP_LOG(destination, severity, ...) \
    log_->Write((destination), (severity), WIDE(__FILE__), __LINE__, __VA_ARGS__)
