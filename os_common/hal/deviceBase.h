// Nodes of the component's device tree.
//
// A node knows its id, the hardware interface through which every attribute
// is read, its children (containment), its associates (cross links), its
// parent and its host (the controller or host bus adapter that reaches it).
// It caches nothing: every attribute is read through the interface.
#pragma once

#include "os_common/exception_handling/runtimeExceptionBase.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace hal {
class StorageApiInterface;
}

// Base of everything that has a unique id text.
class UniqueInterface {
public:
    virtual std::string GetId() const = 0;
    virtual ~UniqueInterface() = default;
    // The id text the object holds, for comparing it in place; null when it
    // holds none (then GetId's copy is compared).
    virtual const std::string* HeldId() const { return nullptr; }

    // Orders by id: bytes compared as unsigned characters, a shorter text
    // before every longer text that begins with it. Null is refused.
    struct compare_ptr {
        // Sets of nodes can be searched with any object that has an id.
        using is_transparent = void;
        VELA_EXCEPTION_CLASS(InvalidNullIDPointer, RuntimeExceptionBase, "NULL pointers are not allowed");
        bool operator()(const UniqueInterface* left, const UniqueInterface* right) const;
    };
};

namespace hal {

class DeviceBase;

// Nodes unique and ordered by id; holds plain pointers and owns nothing.
typedef std::set<DeviceBase*, UniqueInterface::compare_ptr> DeviceSet;

enum DeviceType : int32_t {
    Unknown = 0,
    Expander = 1,
    SEP = 2,
    Enclosure = 3,
    PhysicalDrive = 4,
    PhysicalDrive4Kn = 5,
    DriveCage = 6,
    GenericHba = 7,
    CsmiHba = 8,
    NvmeHba = 9,
    Controller = 10,
    NonVelaDrive = 11,
    Array = 12,
    Lun = 13,
    MirrorGroup = 14,
    ParityGroup = 15,
    Port = 16,
};

// The takes-effect value of a flashable node.
enum TakesEffect : int32_t {
    TakesEffectImmediate = 0,
    TakesEffectDeferred = 1,
    TakesEffectUnset = 2,
};

template <typename Family>
class DeviceTreeBuilder;

class DeviceBase : public UniqueInterface {
public:
    VELA_EXCEPTION_CLASS(UseOfNullInterfaceException, RuntimeExceptionBase,
                         "Tried to get attribute from null HW interface");
    VELA_EXCEPTION_CLASS(InvalidNullPointerException, RuntimeExceptionBase, "Invalid null pointer to device node");
    VELA_EXCEPTION_CLASS(RecursiveParentChildException, RuntimeExceptionBase, "Device added as a child of itself");
    VELA_EXCEPTION_CLASS(DuplicateChildException, RuntimeExceptionBase, "Trying to add duplicate child device");
    VELA_EXCEPTION_CLASS(NonRootTreeDeleteException, RuntimeExceptionBase,
                         "Invalid destruction of device tree from non-root node");

    // A search predicate over the tree: attribute conditions that must all
    // hold (DeviceFinder, AndDeviceFinder) or of which one must hold
    // (OrDeviceFinder).
    class DeviceFinder {
    public:
        VELA_EXCEPTION_CLASS(InvalidFinderAttributeNameException, RuntimeExceptionBase,
                             "Invalid search parameter for attribute name");
        VELA_EXCEPTION_CLASS(EmptyMatcherListException, RuntimeExceptionBase, "Searching without any matchers");
        VELA_EXCEPTION_CLASS(DuplicateMatcherException, RuntimeExceptionBase,
                             "Tried to add matcher already registered with finder");

        // One condition: the node's attribute equals the value.
        struct Matcher {
            std::string identifier;
            std::string value;
            int caseSensitive;
            bool Matches(const DeviceBase* node) const;
        };

        DeviceFinder() = default;
        DeviceFinder(const DeviceFinder&) = default;
        DeviceFinder& operator=(const DeviceFinder&) = default;
        virtual ~DeviceFinder() = default;

        virtual bool Matches(const DeviceBase* node) const;
        virtual void AddMatcher(const std::string& identifier, const std::string& value, int caseSensitive);
        virtual void SetMatcher(const std::string& identifier, const std::string& value, int caseSensitive);
        virtual void SetMatcherValue(const std::string& identifier, const std::string& value);
        virtual DeviceSet Find(DeviceBase* node) const;
        virtual void FindInto(DeviceBase* node, DeviceSet& set) const;
        virtual void ClearMatchers();

        const std::vector<Matcher>& GetMatchers() const { return matchers_; }

    protected:
        std::vector<Matcher> matchers_;
    };

    typedef DeviceFinder AndDeviceFinder;

    class OrDeviceFinder : public DeviceFinder {
    public:
        bool Matches(const DeviceBase* node) const override;
        void AddMatcher(const std::string& identifier, const std::string& value, int caseSensitive) override;
    };

    DeviceBase(const std::string& id, StorageApiInterface* hwInterface);
    DeviceBase(const DeviceBase&) = delete;
    DeviceBase& operator=(const DeviceBase&) = delete;

    // A node's id is fixed when it is made; sets order nodes by it.
    std::string GetId() const final;
    const std::string* HeldId() const final { return &id_; }
    ~DeviceBase() override;
    // One-line description; empty for a node without interface.
    virtual std::string GetDescription() const;
    // The description, a line feed and the kind's block of attribute lines.
    virtual std::string PrintDetails() const;
    virtual DeviceSet FindDevices(const std::vector<DeviceFinder>& finders);
    virtual DeviceSet FindDevices(DeviceFinder& finder);

    StorageApiInterface* GetHwInterface() const { return hwInterface_; }
    bool IsType(DeviceType type) const;

    // Attribute reads through the interface; a missing one reads empty.
    std::string GetAttribute(const std::string& identifier) const;
    std::string GetAttribute(const char* identifier) const;
    std::string GetAttributeByName(std::string identifier) const;
    // GetAttribute's answer, assigned to the value (whose storage it reuses).
    void ReadAttribute(const std::string& identifier, std::string& value) const;

    // Relations.
    void AddChild(DeviceBase* node);
    void AddAssociate(DeviceBase* node);
    bool HasChild(const std::string& id) const;
    // The node's own sets: they change only while a builder rebuilds the tree.
    const DeviceSet& GetChildren() const { return children_; }
    const DeviceSet& GetAssociates() const { return associates_; }
    DeviceBase* GetParent() const { return parent_; }
    DeviceBase* GetHost() const { return host_; }
    int CountNodes() const;
    std::string GetPath() const;

    // Tree operations.
    void RefreshDescendants();
    DeviceSet DisassociateTree();
    void DeleteTree();

    // Per-kind attributes.
    std::string GetFirmwareVersion() const;
    std::string GetModel() const;
    std::string GetProductId() const;
    std::string GetControllerStatus() const;

    // Health checks: true means healthy or allowed; the reason form hands
    // back the status text that decided.
    bool IsStatusOk(std::string& reason) const;
    bool IsStatusOk() const;
    bool AreParentsStatusOk(std::string& reason) const;
    bool AreParentsStatusOk() const;
    bool AreAssociatesStatusOk(std::string& reason) const;
    bool AreAssociatesStatusOk() const;
    bool AreAttachedToAssociatesStatusOk(std::string& reason) const;
    bool AreAttachedToAssociatesStatusOk() const;
    bool IsHostStatusOk(std::string& reason) const;
    bool IsHostStatusOk() const;
    bool IsSepZoningAllowed(std::string& reason) const;
    bool IsSepZoningAllowed() const;

    // Replaces the output with the indented rendering of this subtree.
    void PrintTree(std::string& output) const;

protected:
    // PrintDetails' text, appended to the text (the tree's rendering puts
    // each node's in the same text). A kind that changes one changes both.
    virtual void AppendDetails(std::string& text) const;

private:
    template <typename Family>
    friend class DeviceTreeBuilder;

    // Drops every relation of this node (children, associates, parent, host).
    void Unlink();
    // Every node reachable through associates and children, depth first,
    // associates first; this node excluded.
    DeviceSet CollectTree() const;
    // The same nodes, in the same order, kept in a vector (ordered as a
    // DeviceSet orders its nodes) while the walk adds to it.
    void CollectInto(std::vector<DeviceBase*>& collected) const;
    void LinkHost(DeviceBase* node);
    // Each node's details are put together in the same text (details).
    void RenderTree(std::string& output, std::string& indent, std::string& details) const;
    // GetDescription's text, appended to the text before it is made printable.
    void AppendDescription(std::string& text) const;

    std::string id_;
    StorageApiInterface* hwInterface_;
    DeviceSet children_;
    DeviceSet associates_;
    DeviceBase* parent_;
    DeviceBase* host_;
};

// The node's type by its AttrType value; Unknown without an interface.
DeviceType GetDeviceType(const DeviceBase& node);
// True for Controller and the three host bus adapter kinds.
bool IsHostKind(DeviceType type);
// The attribute as a 32-bit decimal number; 0 when empty or not a number.
int GetAttributeAsInt(const DeviceBase& node, const std::string& identifier);
// Replaces every byte that is neither white space nor printable by "<",
// its signed decimal value and ">".
void MakePrintable(std::string& text);
// SEP products that must not be flashed while zoning is enabled above them.
const std::vector<std::string>& ZoningSensitiveSepProducts();

} // namespace hal

// True when an entry equals the text exactly.
bool ListContainsString(const std::vector<std::string>& list, const std::string& text);
