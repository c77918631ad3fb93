/*
 * Builds the host summary from the device lines and the rest, with line ends converted. When the
 * whole text exceeds capacity, it keeps a leading run of device lines and a count of the devices
 * left out. DevicesNamed counts devices per line, and MoreDevicesLine gives the size the count
 * line reserves.
 */
#include "os_common/installer/summaryFitting.h"

#include "os_common/generic/stringHelpers.h"

namespace VelaComponent {

namespace {

std::string HostLines(const std::string& text)
{
    return ReplaceAll(text, "\n", "\r\n");
}

// The devices a device line names: those of its list, else the one.
size_t DevicesNamed(const std::string& line)
{
    // A line starting with " * " counts that entry, and each later "\n * " adds one more. A line
    // with no entries counts as one device. Example: " * a\n * b" counts 2.
    size_t listed = line.compare(0, 3, " * ") == 0 ? 1 : 0;
    for (size_t at = line.find("\n * "); at != std::string::npos; at = line.find("\n * ", at + 1)) {
        ++listed;
    }
    return listed != 0 ? listed : 1;
}

std::string MoreDevicesLine(size_t count)
{
    return ToString(static_cast<unsigned long long>(count)) +
           (count == 1 ? " more device is named" : " more devices are named") + " in the engineering log\r\n";
}

} // namespace

std::string FitSummary(const std::vector<std::string>& deviceLines, const std::string& rest, size_t capacity)
{
    const std::string outcome = HostLines(rest);
    // When the rest alone is over capacity, only its first capacity characters are returned, with
    // no device line.
    if (outcome.size() > capacity) {
        return outcome.substr(0, capacity);
    }
    std::vector<std::string> lines;
    size_t whole = outcome.size();
    size_t devices = 0;
    for (const std::string& line : deviceLines) {
        lines.push_back(HostLines(line));
        whole += lines.back().size();
        devices += DevicesNamed(line);
    }
    std::string text;
    if (whole <= capacity) {
        for (const std::string& line : lines) {
            text += line;
        }
        return text + outcome;
    }
    // Each line kept must leave room for the rest and for the count of the
    // devices left out after it.
    size_t kept = 0;
    for (; kept < lines.size(); ++kept) {
        // left is the number of devices still unnamed if this line is kept. The check reserves
        // room for a count line with that number, so a line is kept only if the count after it
        // still fits.
        const size_t left = devices - DevicesNamed(deviceLines[kept]);
        if (text.size() + lines[kept].size() + MoreDevicesLine(left).size() + outcome.size() > capacity) {
            break;
        }
        text += lines[kept];
        devices = left;
    }
    const std::string more = MoreDevicesLine(devices);
    // The count line is dropped when it does not fit, for example when no device line was kept and
    // capacity only covers the rest.
    if (text.size() + more.size() + outcome.size() <= capacity) {
        text += more;
    }
    return text + outcome;
}

} // namespace VelaComponent
