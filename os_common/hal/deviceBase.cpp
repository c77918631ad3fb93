/*
 * Keeps devices in a tree of parents, children and associates, where each node knows its host, and
 * reads device attributes through a storage interface keyed by device ID. Adding a node sets its
 * parent and host. A walk gathers a whole tree in order of ID bytes, so nodes that share an ID are
 * gathered once. Only a root may unlink or delete its tree, and DeleteTree unlinks every gathered
 * node before deleting any of them.
 */
#include "os_common/hal/deviceBase.h"

#include "os_common/generic/stringHelpers.h"
#include "os_common/hal/storageApiInterface.h"

#include <algorithm>
#include <charconv>
#include <cstring>

bool UniqueInterface::compare_ptr::operator()(const UniqueInterface* left, const UniqueInterface* right) const
{
    // Null pointers throw rather than being ordered.
    if (left == nullptr || right == nullptr) {
        VELA_THROW(InvalidNullIDPointer);
    }
    std::string leftCopy;
    std::string rightCopy;
    // Uses the ID a node already holds when there is one, and copies GetId only otherwise.
    const std::string* heldLeft = left->HeldId();
    const std::string* heldRight = right->HeldId();
    if (heldLeft == nullptr) {
        leftCopy = left->GetId();
        heldLeft = &leftCopy;
    }
    if (heldRight == nullptr) {
        rightCopy = right->GetId();
        heldRight = &rightCopy;
    }
    const std::string& a = *heldLeft;
    const std::string& b = *heldRight;
    const std::size_t common = std::min(a.size(), b.size());
    // Compares the shared prefix as bytes, then puts the shorter string first: "ab" < "abc" < "b".
    const int byBytes = std::memcmp(a.data(), b.data(), common);
    if (byBytes != 0) {
        return byBytes < 0;
    }
    return a.size() < b.size();
}

namespace hal {

DeviceBase::DeviceBase(const std::string& id, StorageApiInterface* hwInterface)
    : id_(id), hwInterface_(hwInterface), parent_(nullptr), host_(nullptr)
{
    // A host-kind device is its own host from the start; other devices get a host when they are
    // linked.
    if (IsHostKind(GetDeviceType(*this))) {
        host_ = this;
    }
}

DeviceBase::~DeviceBase() = default;

std::string DeviceBase::GetId() const
{
    return id_;
}

bool DeviceBase::IsType(DeviceType type) const
{
    return GetDeviceType(*this) == type;
}

std::string DeviceBase::GetAttribute(const std::string& identifier) const
{
    // Attribute reads need an interface and throw without one.
    if (hwInterface_ == nullptr) {
        VELA_THROW(UseOfNullInterfaceException);
    }
    return hwInterface_->GetAttribute(id_, identifier);
}

void DeviceBase::ReadAttribute(const std::string& identifier, std::string& value) const
{
    if (hwInterface_ == nullptr) {
        VELA_THROW(UseOfNullInterfaceException);
    }
    hwInterface_->ReadAttribute(id_, identifier, value);
}

std::string DeviceBase::GetAttribute(const char* identifier) const
{
    // A null identifier is passed on as an empty one.
    return GetAttribute(std::string(identifier != nullptr ? identifier : ""));
}

std::string DeviceBase::GetAttributeByName(std::string identifier) const
{
    // The identifier ends at its first NUL character.
    return GetAttribute(identifier.c_str());
}

int GetAttributeAsInt(const DeviceBase& node, const std::string& identifier)
{
    // Read as a stream reads a decimal number: white space, a sign, digits up
    // to the first other character; no digit first, or a value beyond 32
    // bits, reads as 0.
    const std::string text = node.GetAttribute(identifier);
    const char* at = text.data();
    const char* const end = text.data() + text.size();
    while (at != end && IsSpace(*at)) {
        ++at;
    }
    // The plus sign is dropped only when something other than a minus follows it, so "+" alone or
    // "+-5" fails to parse and reads as 0.
    if (at != end && *at == '+' && end - at > 1 && at[1] != '-') {
        ++at; // from_chars takes a minus sign only
    }
    int32_t value = 0;
    // Trailing characters are ignored: " 42abc" reads 42, while "abc" and "99999999999" read 0.
    if (std::from_chars(at, end, value).ec != std::errc()) {
        return 0;
    }
    return value;
}

void DeviceBase::LinkHost(DeviceBase* node)
{
    // The new node's host is itself if it is host-kind, else this node if this node is host-kind,
    // else this node's own host, which may be null.
    if (IsHostKind(GetDeviceType(*node))) {
        node->host_ = node;
    } else if (IsHostKind(GetDeviceType(*this))) {
        node->host_ = this;
    } else {
        node->host_ = host_;
    }
}

void DeviceBase::AddChild(DeviceBase* node)
{
    if (node == nullptr) {
        VELA_THROW(InvalidNullPointerException);
    }
    const std::string& childId = node->id_;
    // Comparing IDs as well as pointers catches a different node that carries this node's ID.
    if (node == this || childId == id_) {
        VELA_THROW_DETAIL(RecursiveParentChildException, "Recursive loop parent<->child device " << id_);
    }
    // Children are unique by ID, and the check walks every child.
    if (HasChild(childId)) {
        VELA_THROW_DETAIL(DuplicateChildException,
                          "Adding second child device ID " << childId << " to device " << id_);
    }
    // The parent pointer is set to this node, replacing any earlier parent.
    node->parent_ = this;
    LinkHost(node);
    children_.insert(node);
}

void DeviceBase::AddAssociate(DeviceBase* node)
{
    if (node == nullptr) {
        VELA_THROW(InvalidNullPointerException);
    }
    if (node == this || node->id_ == id_) {
        VELA_THROW_DETAIL(RecursiveParentChildException, "Recursive loop parent<->child device " << id_);
    }
    // An associate keeps a parent it already has and takes this node as parent only when it has
    // none.
    if (node->parent_ == nullptr) {
        node->parent_ = this;
    }
    LinkHost(node);
    associates_.insert(node);
}

bool DeviceBase::HasChild(const std::string& id) const
{
    for (const DeviceBase* child : children_) {
        if (child->id_ == id) {
            return true;
        }
    }
    return false;
}

int DeviceBase::CountNodes() const
{
    // Counts this node plus every child subtree; associates are not counted.
    int count = 1;
    for (const DeviceBase* child : children_) {
        count += child->CountNodes();
    }
    return count;
}

std::string DeviceBase::GetPath() const
{
    // Only a root's path starts with a slash: root A gives "/A", but A's child B gives "A/B".
    if (parent_ == nullptr) {
        return "/" + id_;
    }
    std::vector<std::string> ids;
    // Gathers IDs from this node up to the root, then joins them in reverse.
    for (const DeviceBase* node = this; node != nullptr; node = node->parent_) {
        ids.push_back(node->GetId());
    }
    std::string path;
    for (auto it = ids.rbegin(); it != ids.rend(); ++it) {
        if (it != ids.rbegin()) {
            path += "/";
        }
        path += *it;
    }
    return path;
}

void DeviceBase::RefreshDescendants()
{
    // Loops over copies of the sets. Each child is refreshed after its own descendants, and
    // associates are refreshed but not descended into.
    for (DeviceBase* child : DeviceSet(children_)) {
        child->RefreshDescendants();
        if (child->hwInterface_ != nullptr) {
            child->hwInterface_->RefreshDevice(child->GetId());
        }
    }
    for (DeviceBase* associate : DeviceSet(associates_)) {
        if (associate->hwInterface_ != nullptr) {
            associate->hwInterface_->RefreshDevice(associate->GetId());
        }
    }
}

void DeviceBase::CollectInto(std::vector<DeviceBase*>& collected) const
{
    const UniqueInterface::compare_ptr less;
    // At each node, associates are walked before children.
    for (const DeviceSet* relation : {&associates_, &children_}) {
        for (DeviceBase* node : *relation) {
            const auto at = std::lower_bound(collected.begin(), collected.end(), node, less);
            // A node is inserted and walked only when its ID is not yet in the sorted list, so a
            // cycle through associates ends the walk instead of repeating it.
            if (at == collected.end() || less(node, *at)) {
                collected.insert(at, node);
                node->CollectInto(collected);
            }
        }
    }
}

DeviceSet DeviceBase::CollectTree() const
{
    std::vector<DeviceBase*> collected;
    CollectInto(collected);
    // The starting node is in the result only if a relation leads back to it.
    return DeviceSet(collected.begin(), collected.end());
}

void DeviceBase::Unlink()
{
    // Only links are dropped; no node is deleted here.
    children_.clear();
    associates_.clear();
    parent_ = nullptr;
    host_ = nullptr;
}

DeviceSet DeviceBase::DisassociateTree()
{
    // Only a root may be disassociated.
    if (parent_ != nullptr) {
        VELA_THROW_DETAIL(NonRootTreeDeleteException, "Tried to disassociate nodes from non-Root device " << id_);
    }
    DeviceSet collected = CollectTree();
    // Every gathered node loses its links, so the returned nodes are no longer connected to each
    // other or to this root.
    for (DeviceBase* node : collected) {
        node->Unlink();
    }
    Unlink();
    return collected;
}

void DeviceBase::DeleteTree()
{
    if (parent_ != nullptr) {
        VELA_THROW_DETAIL(NonRootTreeDeleteException, "Tried to delete tree from non-Root device " << id_);
    }
    // The nodes only need visiting once each: the walk's sorted list serves.
    std::vector<DeviceBase*> collected;
    CollectInto(collected);
    // Unlink first so that no destructor sees a node already deleted.
    Unlink();
    for (DeviceBase* node : collected) {
        node->Unlink();
    }
    // This node itself is not deleted here unless a relation led back to it.
    for (DeviceBase* node : collected) {
        delete node;
    }
}

DeviceSet DeviceBase::FindDevices(const std::vector<DeviceFinder>& finders)
{
    DeviceSet found;
    for (const DeviceFinder& finder : finders) {
        // Every finder adds to the same set, so their results are merged.
        finder.FindInto(this, found);
    }
    return found;
}

DeviceSet DeviceBase::FindDevices(DeviceFinder& finder)
{
    return finder.Find(this);
}

} // namespace hal
