// A type-erased holder of one element of the library's value types.
#pragma once

#include "storage_library/common/list.h"
#include "storage_library/common/map.h"
#include "storage_library/core/requestTypes.h"

#include <string>
#include <typeinfo>

namespace Core {
class AttributeValue;
class OperationReturn;
} // namespace Core

namespace Common {

// Text and equality of the element types; defined with the attribute values.
std::string anyText(const std::string& value);
std::string anyText(const unsigned char& value);
std::string anyText(const unsigned short& value);
std::string anyText(const unsigned int& value);
std::string anyText(const int& value);
std::string anyText(const unsigned long long& value);
std::string anyText(const double& value);
std::string anyText(const char* const& value);
std::string anyText(const list<Core::AttributeValue>& value);
std::string anyText(const map<std::string, Core::AttributeValue>& value);
std::string anyText(const list<Core::OperationReturn>& value);
std::string anyText(Interface::SysMod::Command::SCSIRequest* const& value);
std::string anyText(Interface::SysMod::Command::ATARequest* const& value);
std::string anyText(ScsiCommand* const& value);
std::string anyText(BmicCommand* const& value);
std::string anyText(Interface::SysMod::Command::BMICRequest* const& value);
std::string anyText(Interface::SysMod::Command::SMPRequest* const& value);
std::string anyText(ATACommand* const& value);
std::string anyText(SMPCommand* const& value);

bool anyEquals(const std::string& a, const std::string& b);
bool anyEquals(const unsigned char& a, const unsigned char& b);
bool anyEquals(const unsigned short& a, const unsigned short& b);
bool anyEquals(const unsigned int& a, const unsigned int& b);
bool anyEquals(const int& a, const int& b);
bool anyEquals(const unsigned long long& a, const unsigned long long& b);
bool anyEquals(const double& a, const double& b);
bool anyEquals(const char* const& a, const char* const& b);
bool anyEquals(const list<Core::AttributeValue>& a, const list<Core::AttributeValue>& b);
bool anyEquals(const map<std::string, Core::AttributeValue>& a, const map<std::string, Core::AttributeValue>& b);
bool anyEquals(const list<Core::OperationReturn>& a, const list<Core::OperationReturn>& b);
bool anyEquals(Interface::SysMod::Command::SCSIRequest* const& a, Interface::SysMod::Command::SCSIRequest* const& b);
bool anyEquals(Interface::SysMod::Command::ATARequest* const& a, Interface::SysMod::Command::ATARequest* const& b);
bool anyEquals(ScsiCommand* const& a, ScsiCommand* const& b);
bool anyEquals(BmicCommand* const& a, BmicCommand* const& b);
bool anyEquals(Interface::SysMod::Command::BMICRequest* const& a, Interface::SysMod::Command::BMICRequest* const& b);
bool anyEquals(Interface::SysMod::Command::SMPRequest* const& a, Interface::SysMod::Command::SMPRequest* const& b);
bool anyEquals(ATACommand* const& a, ATACommand* const& b);
bool anyEquals(SMPCommand* const& a, SMPCommand* const& b);

class Any {
public:
    class ValueInterface {
    public:
        virtual ~ValueInterface() = default;
        // The identity of the element type itself.
        virtual const std::type_info& type() const = 0;
        virtual ValueInterface* clone() const = 0;
        virtual std::string toString() const = 0;
        // True only for an element of the same type that is equal.
        virtual bool equals(const ValueInterface& other) const = 0;
    };

    template <class T>
    class Value : public ValueInterface {
    public:
        explicit Value(const T& value) : value_(value) {}
        const std::type_info& type() const override { return typeid(T); }
        ValueInterface* clone() const override { return new Value<T>(value_); }
        std::string toString() const override { return anyText(value_); }
        bool equals(const ValueInterface& other) const override
        {
            if (other.type() != typeid(T)) {
                return false;
            }
            return anyEquals(value_, static_cast<const Value<T>&>(other).value_);
        }
        const T& value() const { return value_; }

    private:
        T value_;
    };

    Any() : held_(nullptr) {}
    template <class T>
    explicit Any(const T& value) : held_(new Value<T>(value))
    {
    }
    Any(const Any& other) : held_(other.held_ != nullptr ? other.held_->clone() : nullptr) {}
    ~Any() { delete held_; }

    Any& operator=(const Any& other)
    {
        if (this != &other) {
            ValueInterface* copy = other.held_ != nullptr ? other.held_->clone() : nullptr;
            delete held_;
            held_ = copy;
        }
        return *this;
    }
    // Keeps the pointer itself; nothing copies or frees the text.
    Any& operator=(const char* text)
    {
        ValueInterface* value = new Value<const char*>(text);
        delete held_;
        held_ = value;
        return *this;
    }
    Any& operator=(const std::string& text)
    {
        ValueInterface* value = new Value<std::string>(text);
        delete held_;
        held_ = value;
        return *this;
    }

    bool empty() const { return held_ == nullptr; }
    const std::type_info& type() const { return held_ != nullptr ? held_->type() : typeid(void); }

    // False when either holder is empty or the element types differ.
    bool equals(const Any& other) const
    {
        if (held_ == nullptr || other.held_ == nullptr) {
            return false;
        }
        if (held_->type() != other.held_->type()) {
            return false;
        }
        return held_->equals(*other.held_);
    }
    bool notEquals(const Any& other) const { return !equals(other); }

    std::string toString() const { return held_ != nullptr ? held_->toString() : std::string(); }

    // A copy of the element when it is of type T; a default T otherwise.
    template <class T>
    T get() const
    {
        if (held_ != nullptr && held_->type() == typeid(T)) {
            return static_cast<const Value<T>*>(held_)->value();
        }
        return T();
    }

    // The element itself when it is of type T; null otherwise.
    template <class T>
    const T* find() const
    {
        if (held_ != nullptr && held_->type() == typeid(T)) {
            return &static_cast<const Value<T>*>(held_)->value();
        }
        return nullptr;
    }

private:
    ValueInterface* held_;
};

} // namespace Common
