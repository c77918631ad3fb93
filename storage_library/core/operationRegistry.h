// Operation registry: one list of operation objects per device class, filled
// at library start-up from the registration table and by enable calls.
#pragma once

#include "storage_library/common/list.h"
#include "storage_library/common/shared_ptr.h"
#include "storage_library/core/device.h"
#include "storage_library/core/deviceOperation.h"

#include <cstdint>

class DeviceOperationCreatorBase;

namespace Core {

class OperationRegistry {
public:
    static constexpr uint32_t typeCapacity = 30;
    static constexpr uint32_t pairCapacity = 1000;
    // Longest type or operation name the tables hold.
    static constexpr uint32_t nameCapacity = 99;

    struct TypeEntry {
        char typeName[100];
        OperationList* operations;
    };
    struct PairEntry {
        char typeName[100];
        char operationName[100];
    };
    typedef Common::list<Common::shared_ptr<DeviceOperationCreatorBase>> CreatorList;

    virtual OperationIterator classOperationsBegin() = 0;
    virtual OperationIterator classOperationsEnd() = 0;
    // Appends without a duplicate check.
    virtual void addClassOperation(Common::shared_ptr<DeviceOperation> operation) = 0;
    virtual ~OperationRegistry() = default;

    // Index of the type in the directory; -1 when absent.
    static int findType(const char* typeName);
    static void registerType(const char* typeName, OperationList* operations);
    // False when the pair is recorded already.
    static bool recordTypeOperation(const char* typeName, const char* operationName);
    static void addCreator(const char* typeName, Common::shared_ptr<DeviceOperationCreatorBase> creator,
                           bool enabled);
    // What addCreator does with a creator of the named operation, the
    // creator made by makeCreator only when the pool takes it, and an
    // enabled operation made by makeOperation.
    static void addRow(const char* typeName, const std::string& operationName,
                       Common::shared_ptr<DeviceOperationCreatorBase> (*makeCreator)(),
                       Common::shared_ptr<DeviceOperation> (*makeOperation)(), bool enabled);
    // Creates the operation object of a registered pair in the type's class
    // list, unless it is there already.
    static void enableOperation(const char* typeName, const char* operationName);
    // The main and the flash registration table, each once per process.
    static void registerOperations();
    static void registerFlashOperations();
    // Back to the state at load, for tests: empties every class list of the
    // directory, the directory, the pair table and the creator pool, and
    // allows both registrations again.
    static void reset();

    static TypeEntry typeDirectory[typeCapacity];
    static uint32_t typeCount;
    static PairEntry pairTable[pairCapacity];
    static uint32_t pairCount;
    static CreatorList creatorPool;
    // For each pooled creator, in pool order, the pair-table row that pooled
    // it: the row's operation name is the name of the creator's operations.
    static uint32_t creatorPoolPairs[pairCapacity];
    static bool operationsRegistered;
    static bool flashOperationsRegistered;
};

} // namespace Core

// Factory of one operation class.
class DeviceOperationCreatorBase {
public:
    virtual ~DeviceOperationCreatorBase() = default;
    virtual Common::shared_ptr<Core::DeviceOperation> create() = 0;
    // The name of the operations create() makes; by default learnt through
    // a temporary operation. Valid while the creator lives.
    virtual const std::string& operationName();

private:
    std::string learntName_;
};

template <class Op>
class DeviceOperationCreator : public DeviceOperationCreatorBase {
public:
    Common::shared_ptr<Core::DeviceOperation> create() override
    {
        return Common::shared_ptr<Core::DeviceOperation>(new Op());
    }
    // An operation class keeps its name: asked of one operation per process.
    const std::string& operationName() override
    {
        static const std::string name = Op().nameImpl();
        return name;
    }
};

// The class operation list of device class T, shared by all its devices.
template <class T>
class DeviceOperationRegistry : public Core::OperationRegistry {
public:
    Core::OperationIterator classOperationsBegin() override { return operations.begin(); }
    Core::OperationIterator classOperationsEnd() override { return operations.end(); }
    void addClassOperation(Common::shared_ptr<Core::DeviceOperation> operation) override
    {
        operations.push_back(operation);
    }

    static Core::OperationList& classOperations() { return operations; }

private:
    inline static Core::OperationList operations;
};
