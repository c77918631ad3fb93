// The text form of a deferred-update buffer for the trace: a whole image
// (header, status, request, instructions) or the controller's 156-byte
// status record (status and request blocks), as labelled hex blocks.
#pragma once

#include <cstdint>
#include <string>

// Hex rows of 16 bytes, each row's bytes printed from the highest offset to
// the lowest, then the row offset and the printable characters. Empty for
// no bytes.
std::string hexDumpReversed(const unsigned char* bytes, std::size_t length);

// Reads only the bytes inside the buffer: a block that the buffer cuts short
// shows the bytes present followed by "<TRUNCATED>".
std::string dumpDeferredUpdateImage(const unsigned char* bytes, std::size_t size);
