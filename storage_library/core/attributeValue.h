// A typed attribute value that always converts to text.
#pragma once

#include "storage_library/common/any.h"
#include "storage_library/common/convertible.h"
#include "storage_library/common/list.h"
#include "storage_library/common/map.h"
#include "storage_library/core/requestTypes.h"

#include <string>
#include <string_view>

namespace Core {

class OperationReturn;

class AttributeValue : public Common::Convertible {
public:
    typedef Common::list<AttributeValue> List;
    typedef Common::map<std::string, AttributeValue> Map;
    typedef Common::list<OperationReturn> ReturnList;

    // The empty text.
    AttributeValue();
    AttributeValue(const char* text);
    AttributeValue(const std::string& text);
    AttributeValue(std::string&& text);
    AttributeValue(unsigned char value);
    AttributeValue(unsigned short value);
    AttributeValue(unsigned int value);
    AttributeValue(int value);
    AttributeValue(unsigned long long value);
    // Held as unsigned long long.
    AttributeValue(unsigned long value);
    AttributeValue(double value);
    AttributeValue(const List& values);
    AttributeValue(const Map& values);
    AttributeValue(const ReturnList& results);
    AttributeValue(Interface::SysMod::Command::SCSIRequest* request);
    AttributeValue(Interface::SysMod::Command::ATARequest* request);
    AttributeValue(ScsiCommand* command);
    AttributeValue(BmicCommand* command);
    AttributeValue(Interface::SysMod::Command::BMICRequest* request);
    AttributeValue(Interface::SysMod::Command::SMPRequest* request);
    AttributeValue(ATACommand* command);
    AttributeValue(SMPCommand* command);
    AttributeValue(const AttributeValue& other) = default;
    AttributeValue& operator=(const AttributeValue& other) = default;
    ~AttributeValue() override;

    // The text of the held element.
    std::string toString() const override;
    // The held element's text equals the text (a null text is empty); text
    // held as text is compared where it is.
    bool equals(const char* text) const;
    bool equals(std::string_view text) const;
    // toString().empty(), without a copy of held text.
    bool isEmptyText() const { return equals(std::string_view()); }
    bool notEquals(const char* text) const { return !equals(text); }

    List toAttributeList() const;
    ReturnList toOperationReturnList() const;
    Map toAttributeMap() const;
    Interface::SysMod::Command::SCSIRequest* toSCSIRequest() const;
    Interface::SysMod::Command::ATARequest* toATARequest() const;
    ScsiCommand* toScsiCommand() const;
    BmicCommand* toBmicCommand() const;
    Interface::SysMod::Command::BMICRequest* toBMICRequest() const;
    Interface::SysMod::Command::SMPRequest* toSMPRequest() const;
    ATACommand* toATACommand() const;
    SMPCommand* toSMPCommand() const;
    // True when the held element is exactly of type T (no conversion).
    template <class T>
    bool holds() const
    {
        return value_.type() == typeid(T);
    }

    template <class T>
    T get() const
    {
        return value_.get<T>();
    }

    const Common::Any& holder() const { return value_; }
    Common::Any& holder() { return value_; }

    bool operator==(const AttributeValue& other) const { return value_.equals(other.value_); }
    bool operator!=(const AttributeValue& other) const { return value_.notEquals(other.value_); }

private:
    Common::Any value_;
};

} // namespace Core
