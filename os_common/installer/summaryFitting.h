// The summary as the host receives it: its device lines, then the rest (the
// installer's message and the status text), fitted into the host's buffer.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace VelaComponent {

// The text for a host buffer of `capacity` units and a terminator after them:
// the device lines, then the rest, each "\n" written "\r\n". When that does
// not fit, as many whole device lines as fit, in order, then one line saying
// how many more devices the engineering log names, then the rest, which is
// never shortened while it fits on its own; only a buffer too small for the
// rest alone gets its beginning. A device line names one device, or lists
// several, one per " * " line.
std::string FitSummary(const std::vector<std::string>& deviceLines, const std::string& rest, size_t capacity);

} // namespace VelaComponent
