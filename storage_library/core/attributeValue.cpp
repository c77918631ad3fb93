/*
 * Turns each element type an AttributeValue can hold into text, compares two held elements of one
 * type through overloaded anyText and anyEquals, and gives AttributeValue its constructors and
 * typed readers over a Common::Any. Numbers become decimal text, request and command pointers
 * their address in decimal, lists the blank-joined text of their elements, and maps no text at
 * all. Numbers compare by value, pointers and C strings by address, and lists and maps element by
 * element through each AttributeValue's holder(). AttributeValue only forwards to its Any: the
 * constructor chosen fixes the held type, and toString, equals and get<T> read it back.
 */
#include "storage_library/core/attributeValue.h"

#include "storage_library/common/stringUtils.h"
#include "storage_library/core/operationReturn.h"

#include <cstdio>

namespace Common {

namespace {

std::string formatUnsigned(unsigned value)
{
    // A 32-bit unsigned needs at most 10 digits plus the terminator, well inside 16.
    char buffer[16];
    std::snprintf(buffer, sizeof(buffer), "%u", value);
    return buffer;
}

std::string formatPointer(const void* pointer)
{
    char buffer[32];
    // The address is printed in decimal, not in hex; a null pointer gives "0".
    std::snprintf(buffer, sizeof(buffer), "%llu",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(pointer)));
    return buffer;
}

// n elements give n - 1 blanks: every element is formatted through the
// Convertible base, whose text is empty.
template <class T>
std::string joinedListText(const list<T>& values)
{
    std::string text;
    bool first = true;
    for (typename list<T>::const_iterator it = values.begin(); it != values.end(); ++it) {
        if (!first) {
            text += " ";
        }
        first = false;
        text += it->Convertible::toString();
    }
    return text;
}

} // namespace

std::string anyText(const unsigned char& value)
{
    // unsigned char and unsigned short widen to unsigned, so a byte of 200 prints as "200", not as
    // a character.
    return formatUnsigned(value);
}

std::string anyText(const unsigned short& value)
{
    return formatUnsigned(value);
}

std::string anyText(const unsigned int& value)
{
    return formatUnsigned(value);
}

std::string anyText(const int& value)
{
    char buffer[16];
    std::snprintf(buffer, sizeof(buffer), "%d", value);
    return buffer;
}

std::string anyText(const unsigned long long& value)
{
    return toString(value);
}

std::string anyText(const double& value)
{
    // %f of the largest double has 309 integer digits plus the point and six decimals, which fits
    // in 512.
    char buffer[512];
    std::snprintf(buffer, sizeof(buffer), "%f", value);
    return buffer;
}

std::string anyText(const char* const& value)
{
    // A null pointer gives the empty text instead of building a string from null.
    return value != nullptr ? std::string(value) : std::string();
}

std::string anyText(const list<Core::AttributeValue>& value)
{
    return joinedListText(value);
}

// A map has no text: its elements are not formatted.
std::string anyText(const map<std::string, Core::AttributeValue>&)
{
    return std::string();
}

std::string anyText(const list<Core::OperationReturn>& value)
{
    return joinedListText(value);
}

// Each request and command pointer is shown by its address alone; the object pointed at is not
// read.
std::string anyText(Interface::SysMod::Command::SCSIRequest* const& value)
{
    return formatPointer(value);
}

std::string anyText(Interface::SysMod::Command::ATARequest* const& value)
{
    return formatPointer(value);
}

std::string anyText(ScsiCommand* const& value)
{
    return formatPointer(value);
}

std::string anyText(BmicCommand* const& value)
{
    return formatPointer(value);
}

std::string anyText(Interface::SysMod::Command::BMICRequest* const& value)
{
    return formatPointer(value);
}

std::string anyText(Interface::SysMod::Command::SMPRequest* const& value)
{
    return formatPointer(value);
}

std::string anyText(ATACommand* const& value)
{
    return formatPointer(value);
}

std::string anyText(SMPCommand* const& value)
{
    return formatPointer(value);
}

bool anyEquals(const unsigned char& a, const unsigned char& b)
{
    return a == b;
}

bool anyEquals(const unsigned short& a, const unsigned short& b)
{
    return a == b;
}

bool anyEquals(const unsigned int& a, const unsigned int& b)
{
    return a == b;
}

bool anyEquals(const int& a, const int& b)
{
    return a == b;
}

bool anyEquals(const unsigned long long& a, const unsigned long long& b)
{
    return a == b;
}

bool anyEquals(const double& a, const double& b)
{
    // Exact comparison: 0.1 + 0.2 does not equal 0.3 here, and a NaN never equals itself.
    return a == b;
}

bool anyEquals(const char* const& a, const char* const& b)
{
    // Compares addresses, so two equal texts stored at different places are not equal.
    return a == b;
}

// Same count, and every element of a equals some element of b.
bool anyEquals(const list<Core::AttributeValue>& a, const list<Core::AttributeValue>& b)
{
    if (a.size() != b.size()) {
        return false;
    }
    // Each element of a is searched through the whole of b, so the cost is n times n, and order is
    // not compared: {1, 2} equals {2, 1}.
    for (list<Core::AttributeValue>::const_iterator mine = a.begin(); mine != a.end(); ++mine) {
        bool found = false;
        for (list<Core::AttributeValue>::const_iterator theirs = b.begin(); theirs != b.end(); ++theirs) {
            if (mine->holder().equals(theirs->holder())) {
                found = true;
                break;
            }
        }
        if (!found) {
            return false;
        }
    }
    return true;
}

// Each key of a is looked up in b with find and the elements under it are compared; a key missing
// from b fails at once.
bool anyEquals(const map<std::string, Core::AttributeValue>& a, const map<std::string, Core::AttributeValue>& b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (map<std::string, Core::AttributeValue>::const_iterator mine = a.begin(); mine != a.end(); ++mine) {
        map<std::string, Core::AttributeValue>::const_iterator theirs = b.find(mine->first);
        if (theirs == b.end() || !mine->second.holder().equals(theirs->second.holder())) {
            return false;
        }
    }
    return true;
}

// Same count, and for every result of a, b holds one with the same success.
bool anyEquals(const list<Core::OperationReturn>& a, const list<Core::OperationReturn>& b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (list<Core::OperationReturn>::const_iterator mine = a.begin(); mine != a.end(); ++mine) {
        bool found = false;
        for (list<Core::OperationReturn>::const_iterator theirs = b.begin(); theirs != b.end(); ++theirs) {
            if (mine->isSuccess() == theirs->isSuccess()) {
                found = true;
                break;
            }
        }
        if (!found) {
            return false;
        }
    }
    return true;
}

bool anyEquals(Interface::SysMod::Command::SCSIRequest* const& a, Interface::SysMod::Command::SCSIRequest* const& b)
{
    return a == b;
}

bool anyEquals(Interface::SysMod::Command::ATARequest* const& a, Interface::SysMod::Command::ATARequest* const& b)
{
    return a == b;
}

bool anyEquals(ScsiCommand* const& a, ScsiCommand* const& b)
{
    return a == b;
}

bool anyEquals(BmicCommand* const& a, BmicCommand* const& b)
{
    return a == b;
}

bool anyEquals(Interface::SysMod::Command::BMICRequest* const& a, Interface::SysMod::Command::BMICRequest* const& b)
{
    return a == b;
}

bool anyEquals(Interface::SysMod::Command::SMPRequest* const& a, Interface::SysMod::Command::SMPRequest* const& b)
{
    return a == b;
}

bool anyEquals(ATACommand* const& a, ATACommand* const& b)
{
    return a == b;
}

bool anyEquals(SMPCommand* const& a, SMPCommand* const& b)
{
    return a == b;
}

} // namespace Common

namespace Core {

namespace {

// One holder of the empty text serves every default value: a held element
// is never changed, only replaced.
const Common::Any& emptyText()
{
    static const Common::Any empty{std::string()};
    return empty;
}

} // namespace

// Copies the shared empty holder instead of building a new empty string.
AttributeValue::AttributeValue() : value_(emptyText()) {}
// A null pointer is held as the empty text.
AttributeValue::AttributeValue(const char* text) : value_(std::string_view(text != nullptr ? text : "")) {}
AttributeValue::AttributeValue(const std::string& text) : value_(text) {}
AttributeValue::AttributeValue(std::string&& text) : value_(std::move(text)) {}
AttributeValue::AttributeValue(unsigned char value) : value_(value) {}
AttributeValue::AttributeValue(unsigned short value) : value_(value) {}
AttributeValue::AttributeValue(unsigned int value) : value_(value) {}
AttributeValue::AttributeValue(int value) : value_(value) {}
AttributeValue::AttributeValue(unsigned long long value) : value_(value) {}
// So holds<unsigned long long>() is true for it and holds<unsigned long>() is false, since holds
// compares exact types.
AttributeValue::AttributeValue(unsigned long value) : value_(static_cast<unsigned long long>(value)) {}
AttributeValue::AttributeValue(double value) : value_(value) {}
AttributeValue::AttributeValue(const List& values) : value_(values) {}
AttributeValue::AttributeValue(const Map& values) : value_(values) {}
AttributeValue::AttributeValue(const ReturnList& results) : value_(results) {}
AttributeValue::AttributeValue(Interface::SysMod::Command::SCSIRequest* request) : value_(request) {}
AttributeValue::AttributeValue(Interface::SysMod::Command::ATARequest* request) : value_(request) {}
AttributeValue::AttributeValue(ScsiCommand* command) : value_(command) {}
AttributeValue::AttributeValue(BmicCommand* command) : value_(command) {}
AttributeValue::AttributeValue(Interface::SysMod::Command::BMICRequest* request) : value_(request) {}
AttributeValue::AttributeValue(Interface::SysMod::Command::SMPRequest* request) : value_(request) {}
AttributeValue::AttributeValue(ATACommand* command) : value_(command) {}
AttributeValue::AttributeValue(SMPCommand* command) : value_(command) {}
AttributeValue::~AttributeValue() = default;

std::string AttributeValue::toString() const
{
    return value_.toString();
}

bool AttributeValue::equals(const char* text) const
{
    // A null pointer compares as the empty text, so equals(nullptr) gives the same answer as
    // isEmptyText().
    return equals(std::string_view(text != nullptr ? text : ""));
}

bool AttributeValue::equals(std::string_view text) const
{
    std::string_view held;
    // For any element that is not text, such as a number, the comparison is against its formatted
    // text.
    if (value_.findText(held)) {
        return held == text;
    }
    return value_.toString() == text;
}

AttributeValue::List AttributeValue::toAttributeList() const
{
    // Returns a copy of the held list; what happens when another type is held is left to Any::get,
    // as in every reader below.
    return value_.get<List>();
}

AttributeValue::ReturnList AttributeValue::toOperationReturnList() const
{
    return value_.get<ReturnList>();
}

AttributeValue::Map AttributeValue::toAttributeMap() const
{
    return value_.get<Map>();
}

Interface::SysMod::Command::SCSIRequest* AttributeValue::toSCSIRequest() const
{
    return value_.get<Interface::SysMod::Command::SCSIRequest*>();
}

Interface::SysMod::Command::ATARequest* AttributeValue::toATARequest() const
{
    return value_.get<Interface::SysMod::Command::ATARequest*>();
}

ScsiCommand* AttributeValue::toScsiCommand() const
{
    return value_.get<ScsiCommand*>();
}

BmicCommand* AttributeValue::toBmicCommand() const
{
    return value_.get<BmicCommand*>();
}

Interface::SysMod::Command::BMICRequest* AttributeValue::toBMICRequest() const
{
    return value_.get<Interface::SysMod::Command::BMICRequest*>();
}

Interface::SysMod::Command::SMPRequest* AttributeValue::toSMPRequest() const
{
    return value_.get<Interface::SysMod::Command::SMPRequest*>();
}

ATACommand* AttributeValue::toATACommand() const
{
    return value_.get<ATACommand*>();
}

SMPCommand* AttributeValue::toSMPCommand() const
{
    return value_.get<SMPCommand*>();
}

} // namespace Core
