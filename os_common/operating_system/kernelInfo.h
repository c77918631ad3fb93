// Facts about the running system through a uname-style interface, printed
// as a five-line block for the logs.
#pragma once

#include "os_common/exception_handling/printableInterface.h"
#include "os_common/exception_handling/runtimeExceptionBase.h"
#include "os_common/threads/nonCopyable.h"

#include <memory>
#include <string>

// Five fields of 40 bytes, each terminated within its 40 bytes.
struct UnameRecord {
    char sysname[40];  // "Windows"
    char nodename[40]; // the host name
    char release[40];  // "major.minor"
    char version[40];  // "SP <service-pack major> Build <build>"
    char machine[40];  // processor-architecture code
};

class UnameInterface {
public:
    virtual ~UnameInterface() = default;
    // Fills what it can; true only when every field was filled completely.
    virtual bool Uname(UnameRecord* record) = 0;
};

class UnameImpl : public UnameInterface {
public:
    bool Uname(UnameRecord* record) override;

    // The process-wide instance every KernelInfo is filled from.
    static UnameImpl& Instance();
};

class KernelInfo : public PrintableInterface, public VelaComponent::NonCopyable {
public:
    VELA_EXCEPTION_CLASS(NullUnameException, RuntimeExceptionBase, "Pointer to uname interface null");

    KernelInfo();
    ~KernelInfo() override = default;

    // "Name:    ", "Version: ", "Node:    ", "Release: ", "Arch:    " lines.
    std::string ToString() const override;
    // Fills the record through the interface (its result is not examined)
    // and copies the fields into the strings.
    virtual void Fill(UnameInterface* uname);

    std::string GetName() const { return name_; }
    std::string GetNode() const { return node_; }
    std::string GetRelease() const { return release_; }
    std::string GetVersion() const { return version_; }
    std::string GetArch() const { return arch_; }

private:
    std::string name_;
    std::string node_;
    std::string release_;
    std::string version_;
    std::string arch_;
    std::unique_ptr<UnameRecord> record_;
};
