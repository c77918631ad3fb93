// Mirrors the hardware interface's device tree under a root node.
//
// A rebuild reuses the node objects of devices that are still reported (with
// their takes-effect value and log text) and rebuilds all relations. Nodes of
// devices that are gone are unlinked and retired: they stay alive, answering
// with the empty attributes of a device that no longer exists, until their
// RetiredNodes owner is destroyed, so that pointers held elsewhere never
// dangle.
#pragma once

#include "os_common/exception_handling/runtimeExceptionBase.h"
#include "os_common/hal/deviceBase.h"
#include "os_common/hal/flashDevice.h"
#include "os_common/hal/storageApiInterface.h"

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace hal {

// Owner of the nodes that a build took out of the tree.
class RetiredNodes {
public:
    RetiredNodes() = default;
    ~RetiredNodes() { Clear(); }
    RetiredNodes(const RetiredNodes&) = delete;
    RetiredNodes& operator=(const RetiredNodes&) = delete;

    // Takes ownership of an unlinked node.
    void Adopt(DeviceBase* node)
    {
        if (node != nullptr && !Contains(node)) {
            nodes_.push_back(node);
        }
    }
    bool Contains(const DeviceBase* node) const
    {
        for (const DeviceBase* held : nodes_) {
            if (held == node) {
                return true;
            }
        }
        return false;
    }
    std::size_t Size() const { return nodes_.size(); }
    // Deletes every retired node.
    void Clear()
    {
        std::vector<DeviceBase*> nodes;
        nodes.swap(nodes_);
        for (DeviceBase* node : nodes) {
            delete node;
        }
    }

private:
    std::vector<DeviceBase*> nodes_;
};

template <typename Family>
class DeviceTreeBuilder {
public:
    VELA_EXCEPTION_CLASS(InvalidNullHwInterfaceException, RuntimeExceptionBase,
                         "Invalid null pointer to hardware interface");
    VELA_EXCEPTION_CLASS(DuplicateDeviceException, RuntimeExceptionBase, "Device appears more than once in tree");

    // Nodes taken out of the tree live until the builder is destroyed.
    explicit DeviceTreeBuilder(StorageApiInterface* hwInterface)
        : hwInterface_(hwInterface), retired_(&ownRetired_)
    {
        if (hwInterface_ == nullptr) {
            VELA_THROW(InvalidNullHwInterfaceException);
        }
    }
    // Nodes taken out of the tree go to the caller's owner.
    DeviceTreeBuilder(StorageApiInterface* hwInterface, RetiredNodes& retired)
        : hwInterface_(hwInterface), retired_(&retired)
    {
        if (hwInterface_ == nullptr) {
            VELA_THROW(InvalidNullHwInterfaceException);
        }
    }
    DeviceTreeBuilder(const DeviceTreeBuilder&) = delete;
    DeviceTreeBuilder& operator=(const DeviceTreeBuilder&) = delete;

    // Rebuilds the tree under the (parentless) root.
    void Build(DeviceBase& root)
    {
        index_ = root.DisassociateTree();
        pendingDelete_ = index_;
        for (auto node = index_.begin(); node != index_.end();) {
            if ((*node)->GetHwInterface() != hwInterface_) {
                node = index_.erase(node);  // a node of another interface is never reused
            } else {
                ++node;
            }
        }
        try {
            hwInterface_->ReenumerateDeviceTree();
            BuildChildren(&root);
            BuildAssociations(&root);
        } catch (...) {
            RetireUnplaced(root);
            throw;
        }
        RetireUnplaced(root);
    }

    void BuildChildren(DeviceBase* node)
    {
        std::set<std::string> ids;
        hwInterface_->GetChildIds(node->id_, std::string(), ids);
        std::string type;
        for (const std::string& id : ids) {
            hwInterface_->ReadAttribute(id, hwInterface_->AttrType, type);
            DeviceBase* placed = FindInIndex(id);
            if (placed != nullptr && !ContainsExact(pendingDelete_, placed) && type == hwInterface_->CtrlAttrNameType) {
                VELA_THROW_DETAIL(DuplicateDeviceException, "Duplicate Device: " << node->GetPath() << "/" << id
                                                                                  << " already in tree @ "
                                                                                  << placed->GetPath());
            }
            DeviceBase* child = CreateNode(id);
            // A device listed below its own descendant would close a loop.
            for (const DeviceBase* ancestor = node; ancestor != nullptr; ancestor = ancestor->GetParent()) {
                if (ancestor == child) {
                    VELA_THROW_DETAIL(DeviceBase::RecursiveParentChildException,
                                      "Recursive loop parent<->child device " << node->GetId());
                }
            }
            node->AddChild(child);
            BuildChildren(child);
        }
    }

    void BuildAssociations(DeviceBase* node)
    {
        // Only the children's own relations change below this node.
        for (DeviceBase* child : node->children_) {
            BuildAssociations(child);
        }
        std::set<std::string> ids;
        hwInterface_->GetAssociatedIds(node->id_, ids);
        for (const std::string& id : ids) {
            node->AddAssociate(CreateNode(id));
        }
    }

    DeviceBase* CreateNode(const std::string& id)
    {
        if (DeviceBase* existing = FindInIndex(id)) {
            EraseExact(pendingDelete_, existing);
            return existing;
        }
        hwInterface_->ReadAttribute(id, hwInterface_->AttrType, createdType_);
        const std::string& type = createdType_;
        StorageApiInterface& hw = *hwInterface_;
        DeviceBase* created = nullptr;
        if (type == hw.PhysicalDriveAttrNameType || type == hw.NonVelaDriveAttrNameType ||
            type == hw.PhysicalDrive4knAttrNameType) {
            created = new typename Family::Disk(id, hwInterface_);
        } else if (type == hw.CtrlAttrNameType || type == hw.HbaAttrNameType ||
                   type == hw.HbaAttrAdapterTypeValueGeneric || type == hw.HbaAttrAdapterTypeValueCsmi ||
                   type == hw.HbaAttrAdapterTypeValueNVMe) {
            created = new typename Family::Ctrl(id, hwInterface_);
        } else if (type == hw.SEPAttrNameType) {
            created = new typename Family::SEP(id, hwInterface_);
        } else {
            created = new typename Family::Base(id, hwInterface_);
        }
        try {
            index_.insert(created);
        } catch (...) {
            delete created;
            throw;
        }
        return created;
    }

private:
    // An id alone, to search the index (ordered by id) with; refers to the
    // caller's text, which outlives the search.
    class IdProbe : public UniqueInterface {
    public:
        explicit IdProbe(const std::string& id) : id_(id) {}
        std::string GetId() const override { return id_; }
        const std::string* HeldId() const override { return &id_; }

    private:
        const std::string& id_;
    };

    DeviceBase* FindInIndex(const std::string& id) const
    {
        const IdProbe probe(id);
        const auto found = index_.find(static_cast<const UniqueInterface*>(&probe));
        return found != index_.end() ? *found : nullptr;
    }

    // The set holds at most one node per id: the node is held when the
    // entry under its id is the node itself.
    static bool ContainsExact(const DeviceSet& set, const DeviceBase* node)
    {
        const auto found = set.find(static_cast<const UniqueInterface*>(node));
        return found != set.end() && *found == node;
    }

    static void EraseExact(DeviceSet& set, DeviceBase* node)
    {
        auto found = set.find(node);
        if (found != set.end() && *found == node) {
            set.erase(found);
        }
    }

    // Every node this build handled that is not in the tree now (devices that
    // are gone, and after a failure the nodes not placed again) is unlinked
    // and handed to the retired-node owner.
    void RetireUnplaced(DeviceBase& root)
    {
        // Sets of addresses, as sorted vectors.
        std::vector<DeviceBase*> reachable;
        root.CollectInto(reachable);
        reachable.push_back(&root);
        const std::less<DeviceBase*> before;
        std::sort(reachable.begin(), reachable.end(), before);
        std::vector<DeviceBase*> handled(index_.begin(), index_.end());
        handled.insert(handled.end(), pendingDelete_.begin(), pendingDelete_.end());
        std::sort(handled.begin(), handled.end(), before);
        handled.erase(std::unique(handled.begin(), handled.end()), handled.end());
        for (DeviceBase* node : handled) {
            if (!std::binary_search(reachable.begin(), reachable.end(), node, before)) {
                node->Unlink();
                retired_->Adopt(node);
            }
        }
        index_.clear();
        pendingDelete_.clear();
    }

    StorageApiInterface* hwInterface_;
    DeviceSet index_;
    DeviceSet pendingDelete_;
    RetiredNodes ownRetired_;
    RetiredNodes* retired_;
    // The type text CreateNode reads into, kept from node to node.
    std::string createdType_;
};

} // namespace hal
