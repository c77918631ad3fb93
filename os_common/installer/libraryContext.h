// What the storage-library adapter reads of the installer: the two log
// streams and the option parser, published by the inventory before it
// creates the hardware interface, and the path of the library's verbose log.
#pragma once

#include <string>

class OptionParser;
class PrintInterface;

namespace VelaComponent {

class LibraryContext {
public:
    // The engineering-log stream also becomes the engineering-log sink.
    static void Publish(PrintInterface* engineeringLog, PrintInterface* setupLog, const OptionParser* options);
    // Back to nothing published (the objects are going away).
    static void Withdraw();

    static PrintInterface* GetSetupLogStream();
    static const OptionParser* GetOptionParser();

    // "kivoapi_debug.log" until the installer names another.
    static std::string GetVerboseLogPath();
    static void SetVerboseLogPath(const std::string& path);
};

} // namespace VelaComponent
