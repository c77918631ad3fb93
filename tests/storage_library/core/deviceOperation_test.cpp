/*
 * Exercises the operation and result types on their own, without a device tree. A
 * `ScriptedOperation` from the test tree helpers is built from a name, a kind and phase flags.
 * `argumentTexts` flattens its argument list so that order and duplicates can be compared as
 * strings. The context tests share one `ReenumerateContext` between the test and the operation.
 * The filter tests chain counting `Refuse` filters in a `CompositeFilter`, and the last test
 * checks that the status attribute alone decides success.
 */
#include "storage_library/core/deviceOperation.h"
#include "storage_library/core/filter.h"
#include "storage_library/core/library.h"
#include "storage_library/core/reenumerateContext.h"

#include "testTree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Core::AttributePair;
using Core::AttributeValue;
using Core::DeviceOperation;

// Renders each argument as "action:name=value" in list order; the two-argument addArgument stores
// action code 8, so adding "b" with "2" shows as "8:b=2".
std::vector<std::string> argumentTexts(DeviceOperation& operation)
{
    std::vector<std::string> texts;
    for (DeviceOperation::ArgumentIterator it = operation.argumentsBegin(); it != operation.argumentsEnd(); ++it) {
        texts.push_back(std::to_string(it->first) + ":" + it->second.first + "=" + it->second.second.toString());
    }
    return texts;
}

TEST(DeviceOperation, NewOperationHasNoArgumentsAndTheDefaultContext)
{
    TestTree::ScriptedOperation operation("OPERATION_TEST", DeviceOperation::KIND_WRITE, 7);
    EXPECT_EQ(operation.getName(), "OPERATION_TEST");
    EXPECT_EQ(operation.getKind(), 1);
    EXPECT_EQ(operation.getPhaseFlags(), 7);
    EXPECT_EQ(operation.argumentsBegin(), operation.argumentsEnd());
    // An absent argument reads as an empty string, yet argumentEquals with "" is false, so absence
    // is not the same as an empty value.
    EXPECT_EQ(operation.getArgumentString("ATTR_NAME_ANY"), "");
    EXPECT_FALSE(operation.hasArgument("ATTR_NAME_ANY"));
    EXPECT_FALSE(operation.argumentEquals("ATTR_NAME_ANY", ""));
    // Without setContext the operation holds the library's default context object itself, compared
    // by pointer here.
    EXPECT_EQ(operation.getContext().get(), Core::defaultReenumerateContext().get());
}

TEST(DeviceOperation, AddingAnEqualArgumentMovesItToTheEnd)
{
    TestTree::ScriptedOperation operation("OPERATION_TEST", DeviceOperation::KIND_WRITE, 7);
    operation.addArgument("a", AttributeValue("1"));
    operation.addArgument("b", AttributeValue("2"));
    // Re-adding an equal argument drops the earlier entry and appends it, so the list becomes b
    // then a with only two entries.
    operation.addArgument("a", AttributeValue("1"));
    EXPECT_EQ(argumentTexts(operation), (std::vector<std::string>{"8:b=2", "8:a=1"}));
    // The same name with a different value is a separate entry, and getArgumentString answers the
    // first in list order: "2", not "3".
    operation.addArgument("b", AttributeValue("3"));
    EXPECT_EQ(argumentTexts(operation), (std::vector<std::string>{"8:b=2", "8:a=1", "8:b=3"}));
    EXPECT_EQ(operation.getArgumentString("b"), "2");
    EXPECT_TRUE(operation.argumentEquals("b", "2"));
    // Another action code is another argument; a value of another type too.
    operation.addArgument(DeviceOperation::Argument(static_cast<DeviceOperation::EnAction>(1), AttributePair("a", "1")));
    operation.addArgument("a", AttributeValue(1));
    // The five entries are b=2, a=1, b=3, a=1 under action 1, and the integer 1, which is not
    // equal to the string "1".
    EXPECT_EQ(argumentTexts(operation).size(), 5u);
    operation.clearArguments();
    EXPECT_EQ(operation.argumentsBegin(), operation.argumentsEnd());
}

TEST(DeviceOperation, ContextIsReplacedAndRead)
{
    TestTree::ScriptedOperation operation("OPERATION_TEST", DeviceOperation::KIND_READ, 15);
    Common::shared_ptr<Core::ReenumerateContext> context(new Core::ReenumerateContext(1));
    context->setArgument(ATTR_NAME_REENUMERATE_SOURCE_DEVICE_ID, "TR");
    // The pointer is kept, not a copy: the setPhase and setArgument calls made later through
    // `context` are read back through the operation.
    operation.setContext(context);
    EXPECT_EQ(operation.getContext().get(), context.get());
    EXPECT_FALSE(operation.getContext()->isBottomUp());
    context->setPhase(2);
    // Phase 1 is not bottom-up, phase 2 is.
    EXPECT_TRUE(operation.getContext()->isBottomUp());
    EXPECT_EQ(operation.getContext()->getArgument(ATTR_NAME_REENUMERATE_SOURCE_DEVICE_ID), "TR");
    EXPECT_TRUE(context->hasArgument(ATTR_NAME_REENUMERATE_SOURCE_DEVICE_ID));
    EXPECT_FALSE(context->hasArgument("other"));
    EXPECT_EQ(context->getArgument("other"), "");
    context->setArgument(ATTR_NAME_REENUMERATE_SOURCE_DEVICE_ID, "X");
    EXPECT_EQ(context->getArgument(ATTR_NAME_REENUMERATE_SOURCE_DEVICE_ID), "X");
}

TEST(OperationFilter, NullFilterAcceptsWithoutReasons)
{
    // Accepts even a null device and adds no attributes.
    Core::NullFilter filter;
    Core::FilterReturn verdict = filter.filter(Core::DevicePtr());
    EXPECT_TRUE(verdict.isAvailable());
    EXPECT_EQ(verdict.attributeCount(), 0u);
}

TEST(OperationFilter, RefusedVerdictHoldsReasonAndComment)
{
    Core::FilterReturn verdict;
    verdict.setUnavailableComment("comment only");
    // A comment alone leaves the verdict available; only setUnavailable refuses it, and then both
    // the reason and the comment are stored, giving two attributes.
    EXPECT_TRUE(verdict.isAvailable());
    verdict.setUnavailable("ATTR_VALUE_UNAVAILABLE_REASON_NOT_SUPPORTED");
    EXPECT_FALSE(verdict.isAvailable());
    EXPECT_EQ(verdict.attributeCount(), 2u);
    EXPECT_EQ(verdict.getAttributeString(ATTR_NAME_UNAVAILABLE_REASON), "ATTR_VALUE_UNAVAILABLE_REASON_NOT_SUPPORTED");
    EXPECT_EQ(verdict.getAttributeString(ATTR_NAME_UNAVAILABLE_REASON_COMMENT), "comment only");
    // The copy keeps the refusal and both attributes.
    Core::FilterReturn copy(verdict);
    EXPECT_FALSE(copy.isAvailable());
    EXPECT_EQ(copy.attributeCount(), 2u);
}

// Counts each call in a counter owned by the caller; an empty reason accepts. The counter is held
// by reference, so it must outlive the filter.
class Refuse : public Core::Filter {
public:
    explicit Refuse(const std::string& reason, int& calls) : reason_(reason), calls_(calls) {}

private:
    Core::FilterReturn filterImpl(Core::DevicePtr) override
    {
        ++calls_;
        Core::FilterReturn verdict;
        if (!reason_.empty()) {
            verdict.setUnavailable(reason_);
        }
        return verdict;
    }
    std::string reason_;
    int& calls_;
};

TEST(OperationFilter, CompositeStopsAtTheFirstRefusal)
{
    int calls = 0;
    Core::CompositeFilter composite;
    composite.add(Common::shared_ptr<Core::Filter>(new Refuse("", calls)));
    composite.add(Common::shared_ptr<Core::Filter>(new Refuse("ATTR_VALUE_UNAVAILABLE_REASON_FIRST", calls)));
    composite.add(Common::shared_ptr<Core::Filter>(new Refuse("ATTR_VALUE_UNAVAILABLE_REASON_SECOND", calls)));
    Core::FilterReturn verdict = composite.filter(Core::DevicePtr());
    // Two calls means the third filter was never consulted once the second refused.
    EXPECT_EQ(calls, 2);
    EXPECT_FALSE(verdict.isAvailable());
    // The composite's verdict carries the reason of the first refusal.
    EXPECT_EQ(verdict.getAttributeString(ATTR_NAME_UNAVAILABLE_REASON), "ATTR_VALUE_UNAVAILABLE_REASON_FIRST");
}

TEST(OperationReturn, StatusDecidesSuccess)
{
    // A default result counts as success.
    EXPECT_TRUE(Core::OperationReturn().isSuccess());
    Core::OperationReturn failure(ATTR_VALUE_STATUS_FAILURE);
    EXPECT_FALSE(failure.isSuccess());
    // Success follows the current status attribute, so overwriting it turns a failure into a
    // success.
    failure.setAttribute(AttributePair(ATTR_NAME_STATUS, ATTR_VALUE_STATUS_SUCCESS));
    EXPECT_TRUE(failure.isSuccess());
    Core::OperationReturn copy;
    copy = Core::OperationReturn(ATTR_VALUE_STATUS_NOT_SUPPORTED);
    EXPECT_EQ(copy.getAttributeString(ATTR_NAME_STATUS), ATTR_VALUE_STATUS_NOT_SUPPORTED);
    // A NOT_SUPPORTED result compares equal to a FAILURE one but not to a default result, so ==
    // does not match on the status text alone.
    EXPECT_TRUE(copy == Core::OperationReturn(ATTR_VALUE_STATUS_FAILURE));
    EXPECT_FALSE(copy == Core::OperationReturn());
    // The base Convertible::toString, called explicitly, gives an empty string for a result.
    EXPECT_EQ(static_cast<const Common::Convertible&>(copy).Common::Convertible::toString(), "");
}

} // namespace
