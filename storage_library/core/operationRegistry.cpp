/*
 * Keeps the operation registry's process-wide tables. These are a directory of up to 30 device
 * types, each tied to its class operation list; a table of up to 1000 recorded type and operation
 * pairs; and a pool holding one creator per distinct operation name, with the pair row that pooled
 * it stored beside it. A registration records the pair first. It then pools a creator when the
 * operation name is new and, for an enabled row, appends an operation object to the type's list.
 * enableOperation later creates a missing operation of a recorded pair from the pooled creator.
 * Lookups compare cached std::hash values before names, and reset returns everything to its state
 * at load.
 */
#include "storage_library/core/operationRegistry.h"

#include "storage_library/common/trace.h"

#include <cstring>
#include <functional>
#include <string_view>

namespace Core {

// Fixed-size tables used only below their counts: every search scans rows 0 to count minus one, so
// entries past a count are never read.
OperationRegistry::TypeEntry OperationRegistry::typeDirectory[OperationRegistry::typeCapacity] = {};
uint32_t OperationRegistry::typeCount = 0;
OperationRegistry::PairEntry OperationRegistry::pairTable[OperationRegistry::pairCapacity] = {};
uint32_t OperationRegistry::pairCount = 0;
OperationRegistry::CreatorList OperationRegistry::creatorPool;
// Indexed by pool position, not by pair row. A creator is pooled only beside a newly recorded row,
// so the pool never holds more than pairCapacity creators.
uint32_t OperationRegistry::creatorPoolPairs[OperationRegistry::pairCapacity] = {};
// Each flag makes its registration function run once until reset clears it.
bool OperationRegistry::operationsRegistered = false;
bool OperationRegistry::flashOperationsRegistered = false;

namespace {

bool fits(const char* name)
{
    // A name of exactly 99 characters fits, because the 100-byte fields keep one byte for the
    // terminator. Null never fits.
    return name != nullptr && std::strlen(name) <= OperationRegistry::nameCapacity;
}

void copyName(char* field, const char* name)
{
    // Zeroing all 100 bytes first supplies the terminator, which memcpy does not copy, and wipes
    // any longer name the reused row held before.
    std::memset(field, 0, OperationRegistry::nameCapacity + 1);
    std::memcpy(field, name, std::strlen(name));
}

// Beside the directory and the pair table, a hash of each row's names: a
// search compares the names of the rows whose hashes match only.
std::size_t nameHash(const char* name)
{
    return std::hash<std::string_view>()(std::string_view(name));
}

// These arrays run row for row beside typeDirectory and pairTable. reset leaves them untouched,
// because a row's hash is written again whenever the row is filled again.
std::size_t typeHashes[OperationRegistry::typeCapacity] = {};
std::size_t pairTypeHashes[OperationRegistry::pairCapacity] = {};
std::size_t pairOperationHashes[OperationRegistry::pairCapacity] = {};

bool isPair(uint32_t row, std::size_t typeHash, const char* typeName, std::size_t operationHash,
            const char* operationName)
{
    // Hashes are compared first, so the strcmp calls run only for rows whose two hashes both
    // match.
    return pairTypeHashes[row] == typeHash && pairOperationHashes[row] == operationHash &&
           std::strcmp(OperationRegistry::pairTable[row].typeName, typeName) == 0 &&
           std::strcmp(OperationRegistry::pairTable[row].operationName, operationName) == 0;
}

bool pairRecorded(const char* typeName, const char* operationName)
{
    const std::size_t typeHash = nameHash(typeName);
    const std::size_t operationHash = nameHash(operationName);
    // A linear scan over every recorded pair, at most 1000 rows.
    for (uint32_t i = 0; i < OperationRegistry::pairCount; ++i) {
        if (isPair(i, typeHash, typeName, operationHash, operationName)) {
            return true;
        }
    }
    return false;
}

} // namespace

void OperationRegistry::reset()
{
    for (uint32_t i = 0; i < typeCount; ++i) {
        // Clears each registered class list before dropping its pointer, so the operation objects
        // created at registration are released too.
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
    // creatorPoolPairs is not cleared: it is rewritten from position 0 as the pool grows again.
    creatorPool.clear();
    operationsRegistered = false;
    flashOperationsRegistered = false;
}

int OperationRegistry::findType(const char* typeName)
{
    // Null is reported absent without hashing it.
    if (typeName == nullptr) {
        return -1;
    }
    const std::size_t hash = nameHash(typeName);
    for (uint32_t i = 0; i < typeCount; ++i) {
        if (typeHashes[i] == hash && std::strcmp(typeDirectory[i].typeName, typeName) == 0) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

void OperationRegistry::registerType(const char* typeName, OperationList* operations)
{
    // A type already in the directory keeps its first list. A second call, even with another list,
    // is ignored without a trace.
    if (findType(typeName) >= 0) {
        return;
    }
    // For a null or too-long name, or a full directory, the type is traced and dropped. Pairs for
    // that type can still be recorded later, but findType fails for it, so no operation is ever
    // created for it.
    if (!fits(typeName) || typeCount >= typeCapacity) {
        Common::Trace().printf(Common::TRACE_OPERATIONS, "Operation registry: type %s not registered",
                               typeName != nullptr ? typeName : "");
        return;
    }
    copyName(typeDirectory[typeCount].typeName, typeName);
    typeHashes[typeCount] = nameHash(typeName);
    typeDirectory[typeCount].operations = operations;
    ++typeCount;
}

bool OperationRegistry::recordTypeOperation(const char* typeName, const char* operationName)
{
    // Unlike registerType, this records a pair even when its type is not in the directory. Null or
    // too-long names are refused without a trace.
    if (!fits(typeName) || !fits(operationName)) {
        return false;
    }
    // A duplicate returns false, which makes addCreator and addRow skip the row, so each pair
    // pools and creates at most once.
    if (pairRecorded(typeName, operationName)) {
        return false;
    }
    if (pairCount >= pairCapacity) {
        Common::Trace().printf(Common::TRACE_OPERATIONS, "Operation registry: pair %s %s not registered", typeName,
                               operationName);
        return false;
    }
    // The new pair always lands in the last row, pairCount minus one, which addRecordedRow relies
    // on.
    copyName(pairTable[pairCount].typeName, typeName);
    copyName(pairTable[pairCount].operationName, operationName);
    pairTypeHashes[pairCount] = nameHash(typeName);
    pairOperationHashes[pairCount] = nameHash(operationName);
    ++pairCount;
    return true;
}

namespace {

// The row of a recorded pair: pools the creator unless one of the same
// operation name is pooled already, and creates the operation when enabled.
// The creator is the given one, or one made by makeCreator when the pool
// takes it; the operation comes from makeOperation, else from the creator.
void addRecordedRow(const char* typeName, const std::string& name,
                    Common::shared_ptr<DeviceOperationCreatorBase> creator,
                    Common::shared_ptr<DeviceOperationCreatorBase> (*makeCreator)(),
                    Common::shared_ptr<DeviceOperation> (*makeOperation)(), bool enabled)
{
    // Every pair recorded before this one pooled a creator of its operation
    // unless one of the same name was pooled already, so the pair table
    // answers whether the pool holds this operation without creating one
    // temporary operation per pooled creator.
    const uint32_t pairCount = OperationRegistry::pairCount;
    bool pooled = false;
    // The row just recorded is excluded, and only earlier rows are searched for the name. For
    // example, a second type's WriteDeviceBlink row finds the first type's row and pools nothing.
    const std::size_t operationHash = pairOperationHashes[pairCount - 1];
    for (uint32_t i = 0; i + 1 < pairCount; ++i) {
        if (pairOperationHashes[i] == operationHash &&
            std::strcmp(OperationRegistry::pairTable[i].operationName, name.c_str()) == 0) {
            pooled = true;
            break;
        }
    }
    if (!pooled) {
        // The addRow path passes no creator, so makeCreator runs only here, when the pool takes
        // the row.
        if (!creator) {
            creator = makeCreator();
        }
        // Written at the position the creator is about to take, which keeps creatorPoolPairs in
        // pool order.
        OperationRegistry::creatorPoolPairs[OperationRegistry::creatorPool.size()] = pairCount - 1;
        OperationRegistry::creatorPool.push_back(creator);
    }
    // An enabled row gets its operation even when its name was pooled earlier. An unregistered
    // type or a null list leaves the pair recorded but nothing created.
    if (enabled) {
        const int index = OperationRegistry::findType(typeName);
        if (index >= 0 && OperationRegistry::typeDirectory[index].operations != nullptr) {
            OperationRegistry::typeDirectory[index].operations->push_back(makeOperation != nullptr ? makeOperation()
                                                                                                   : creator->create());
        }
    }
}

} // namespace

void OperationRegistry::addCreator(const char* typeName, Common::shared_ptr<DeviceOperationCreatorBase> creator,
                                   bool enabled)
{
    // Without a creator there is no name to record.
    if (!creator) {
        return;
    }
    // The base operationName creates one temporary operation to learn the name.
    const std::string& name = creator->operationName();
    // An invalid or already recorded pair stops here, before anything is pooled or created.
    if (!recordTypeOperation(typeName, name.c_str())) {
        return;
    }
    addRecordedRow(typeName, name, creator, nullptr, nullptr, enabled);
}

void OperationRegistry::addRow(const char* typeName, const std::string& operationName,
                               Common::shared_ptr<DeviceOperationCreatorBase> (*makeCreator)(),
                               Common::shared_ptr<DeviceOperation> (*makeOperation)(), bool enabled)
{
    if (!recordTypeOperation(typeName, operationName.c_str())) {
        return;
    }
    // The creator is empty here: addRecordedRow makes one only if the pool takes this row.
    addRecordedRow(typeName, operationName, Common::shared_ptr<DeviceOperationCreatorBase>(), makeCreator,
                   makeOperation, enabled);
}

void OperationRegistry::enableOperation(const char* typeName, const char* operationName)
{
    if (typeName == nullptr || operationName == nullptr) {
        return;
    }
    // A name never recorded for this type is ignored, even if the pool holds a creator for it.
    if (!pairRecorded(typeName, operationName)) {
        return;
    }
    const int index = findType(typeName);
    if (index < 0 || typeDirectory[index].operations == nullptr) {
        return;
    }
    OperationList& operations = *typeDirectory[index].operations;
    // Matches by getName, so a list that already holds this operation, whether created at
    // registration or by an earlier call, gets no second one.
    for (OperationIterator it = operations.begin(); it != operations.end(); ++it) {
        if ((*it)->getName() == operationName) {
            return;
        }
    }
    // The pool holds one creator per operation name, each beside the row
    // that names its operations: only the matching one makes an operation.
    const std::size_t operationHash = nameHash(operationName);
    // position advances with the iterator, so creatorPoolPairs[position] is always the row of the
    // creator under the iterator.
    std::size_t position = 0;
    for (CreatorList::iterator it = creatorPool.begin(); it != creatorPool.end(); ++it, ++position) {
        const uint32_t row = creatorPoolPairs[position];
        if (pairOperationHashes[row] == operationHash &&
            std::strcmp(pairTable[row].operationName, operationName) == 0) {
            Common::shared_ptr<DeviceOperation> operation = (*it)->create();
            // A creator returning null adds nothing, and the search ends at the first matching
            // creator either way.
            if (operation) {
                operations.push_back(operation);
            }
            return;
        }
    }
}

} // namespace Core

const std::string& DeviceOperationCreatorBase::operationName()
{
    // Each call builds and discards one operation to read its name, and a null operation gives an
    // empty name. The next call rewrites the referenced string.
    Common::shared_ptr<Core::DeviceOperation> temporary = create();
    learntName_ = temporary ? temporary->nameImpl() : std::string();
    return learntName_;
}
