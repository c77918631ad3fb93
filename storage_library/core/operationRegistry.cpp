#include "storage_library/core/operationRegistry.h"

#include "storage_library/common/trace.h"

#include <cstring>

namespace Core {

OperationRegistry::TypeEntry OperationRegistry::typeDirectory[OperationRegistry::typeCapacity] = {};
uint32_t OperationRegistry::typeCount = 0;
OperationRegistry::PairEntry OperationRegistry::pairTable[OperationRegistry::pairCapacity] = {};
uint32_t OperationRegistry::pairCount = 0;
OperationRegistry::CreatorList OperationRegistry::creatorPool;
uint32_t OperationRegistry::creatorPoolPairs[OperationRegistry::pairCapacity] = {};
bool OperationRegistry::operationsRegistered = false;
bool OperationRegistry::flashOperationsRegistered = false;

namespace {

bool fits(const char* name)
{
    return name != nullptr && std::strlen(name) <= OperationRegistry::nameCapacity;
}

void copyName(char* field, const char* name)
{
    std::memset(field, 0, OperationRegistry::nameCapacity + 1);
    std::memcpy(field, name, std::strlen(name));
}

} // namespace

void OperationRegistry::reset()
{
    for (uint32_t i = 0; i < typeCount; ++i) {
        if (typeDirectory[i].operations != nullptr) {
            typeDirectory[i].operations->clear();
        }
        typeDirectory[i] = TypeEntry();
    }
    typeCount = 0;
    for (uint32_t i = 0; i < pairCount; ++i) {
        pairTable[i] = PairEntry();
    }
    pairCount = 0;
    creatorPool.clear();
    operationsRegistered = false;
    flashOperationsRegistered = false;
}

int OperationRegistry::findType(const char* typeName)
{
    if (typeName == nullptr) {
        return -1;
    }
    for (uint32_t i = 0; i < typeCount; ++i) {
        if (std::strcmp(typeDirectory[i].typeName, typeName) == 0) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

void OperationRegistry::registerType(const char* typeName, OperationList* operations)
{
    if (findType(typeName) >= 0) {
        return;
    }
    if (!fits(typeName) || typeCount >= typeCapacity) {
        Common::Trace().printf(Common::TRACE_OPERATIONS, "Operation registry: type %s not registered",
                               typeName != nullptr ? typeName : "");
        return;
    }
    copyName(typeDirectory[typeCount].typeName, typeName);
    typeDirectory[typeCount].operations = operations;
    ++typeCount;
}

bool OperationRegistry::recordTypeOperation(const char* typeName, const char* operationName)
{
    if (!fits(typeName) || !fits(operationName)) {
        return false;
    }
    for (uint32_t i = 0; i < pairCount; ++i) {
        if (std::strcmp(pairTable[i].typeName, typeName) == 0 &&
            std::strcmp(pairTable[i].operationName, operationName) == 0) {
            return false;
        }
    }
    if (pairCount >= pairCapacity) {
        Common::Trace().printf(Common::TRACE_OPERATIONS, "Operation registry: pair %s %s not registered", typeName,
                               operationName);
        return false;
    }
    copyName(pairTable[pairCount].typeName, typeName);
    copyName(pairTable[pairCount].operationName, operationName);
    ++pairCount;
    return true;
}

void OperationRegistry::addCreator(const char* typeName, Common::shared_ptr<DeviceOperationCreatorBase> creator,
                                   bool enabled)
{
    if (!creator) {
        return;
    }
    const std::string name = creator->operationName();
    if (!recordTypeOperation(typeName, name.c_str())) {
        return;
    }
    // Every pair recorded before this one pooled a creator of its operation
    // unless one of the same name was pooled already, so the pair table
    // answers whether the pool holds this operation without creating one
    // temporary operation per pooled creator.
    bool pooled = false;
    for (uint32_t i = 0; i + 1 < pairCount; ++i) {
        if (std::strcmp(pairTable[i].operationName, name.c_str()) == 0) {
            pooled = true;
            break;
        }
    }
    if (!pooled) {
        creatorPoolPairs[creatorPool.size()] = pairCount - 1;
        creatorPool.push_back(creator);
    }
    if (enabled) {
        const int index = findType(typeName);
        if (index >= 0 && typeDirectory[index].operations != nullptr) {
            typeDirectory[index].operations->push_back(creator->create());
        }
    }
}

void OperationRegistry::enableOperation(const char* typeName, const char* operationName)
{
    if (typeName == nullptr || operationName == nullptr) {
        return;
    }
    bool registered = false;
    for (uint32_t i = 0; i < pairCount; ++i) {
        if (std::strcmp(pairTable[i].typeName, typeName) == 0 &&
            std::strcmp(pairTable[i].operationName, operationName) == 0) {
            registered = true;
            break;
        }
    }
    if (!registered) {
        return;
    }
    const int index = findType(typeName);
    if (index < 0 || typeDirectory[index].operations == nullptr) {
        return;
    }
    OperationList& operations = *typeDirectory[index].operations;
    for (OperationIterator it = operations.begin(); it != operations.end(); ++it) {
        if ((*it)->getName() == operationName) {
            return;
        }
    }
    // The pool holds one creator per operation name, each beside the row
    // that names its operations: only the matching one makes an operation.
    std::size_t position = 0;
    for (CreatorList::iterator it = creatorPool.begin(); it != creatorPool.end(); ++it, ++position) {
        if (std::strcmp(pairTable[creatorPoolPairs[position]].operationName, operationName) == 0) {
            Common::shared_ptr<DeviceOperation> operation = (*it)->create();
            if (operation) {
                operations.push_back(operation);
            }
            return;
        }
    }
}

} // namespace Core

std::string DeviceOperationCreatorBase::operationName()
{
    Common::shared_ptr<Core::DeviceOperation> temporary = create();
    return temporary ? temporary->nameImpl() : std::string();
}
