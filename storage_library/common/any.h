// A type-erased holder of one element of the library's value types.
#pragma once

#include "storage_library/common/list.h"
#include "storage_library/common/map.h"
#include "storage_library/core/requestTypes.h"

#include <cstddef>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>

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

// An element, once stored, is never changed: a holder is replaced whole.
// Copies of a holder therefore share its element, except numbers, pointers
// and short texts, which a holder keeps in place (copied with the holder).
class Any {
public:
    class ValueInterface {
    public:
        virtual ~ValueInterface() = default;
        // The identity of the element type itself.
        virtual const std::type_info& type() const = 0;
        virtual std::string toString() const = 0;
        // True only for an element of the same type that is equal.
        virtual bool equals(const ValueInterface& other) const = 0;
        // A copy of this value made in a holder's own storage.
        virtual const ValueInterface* copyInto(void* storage) const = 0;
    };

    template <class T>
    class Value : public ValueInterface {
    public:
        explicit Value(const T& value) : value_(value) {}
        explicit Value(T&& value) : value_(std::move(value)) {}
        const std::type_info& type() const override { return typeid(T); }
        std::string toString() const override { return anyText(value_); }
        bool equals(const ValueInterface& other) const override
        {
            if (other.type() != typeid(T)) {
                return false;
            }
            return anyEquals(value_, static_cast<const Value<T>&>(other).value_);
        }
        const T& value() const { return value_; }
        const ValueInterface* copyInto(void* storage) const override { return new (storage) Value(*this); }

    private:
        T value_;
    };

    Any() = default;
    template <class T>
    explicit Any(const T& value)
    {
        hold(value);
    }
    // Takes the text over.
    explicit Any(std::string&& text)
    {
        holdText(std::move(text));
    }
    Any(const Any& other) { copyFrom(other); }
    Any& operator=(const Any& other)
    {
        if (this != &other) {
            release();
            copyFrom(other);
        }
        return *this;
    }
    ~Any() { release(); }
    // Keeps the pointer itself; nothing copies or frees the text.
    Any& operator=(const char* text)
    {
        release();
        hold(text);
        return *this;
    }
    Any& operator=(const std::string& text)
    {
        Any held(text);
        return *this = held;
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

    // The element when it is of type T; nullptr otherwise.
    template <class T>
    const T* find() const
    {
        if (held_ != nullptr && held_->type() == typeid(T)) {
            return &static_cast<const Value<T>*>(held_)->value();
        }
        return nullptr;
    }

    // A copy of the element when it is of type T; a default T otherwise.
    template <class T>
    T get() const
    {
        const T* value = find<T>();
        return value != nullptr ? *value : T();
    }

private:
    // Room for a text value; a text of up to kShortText characters lives in
    // the text object itself (the library's short-string buffer), so a copy
    // of it allocates nothing.
    static constexpr std::size_t kInlineSize = sizeof(Value<std::string>);
    static constexpr std::size_t kShortText = 15;

    template <class T>
    static constexpr bool kAlwaysInline = std::is_trivially_copyable_v<T> && sizeof(Value<T>) <= kInlineSize &&
                                          alignof(Value<T>) <= alignof(void*);

    template <class T>
    void hold(const T& value)
    {
        if constexpr (kAlwaysInline<T>) {
            held_ = new (storage_) Value<T>(value);
        } else if constexpr (std::is_same_v<T, std::string>) {
            holdText(value);
        } else {
            shared_ = std::make_shared<const Value<T>>(value);
            held_ = shared_.get();
        }
    }
    // A short text in place, a longer one shared.
    template <class Text>
    void holdText(Text&& text)
    {
        if (text.size() <= kShortText) {
            held_ = new (storage_) Value<std::string>(std::forward<Text>(text));
        } else {
            shared_ = std::make_shared<const Value<std::string>>(std::forward<Text>(text));
            held_ = shared_.get();
        }
    }
    bool inPlace() const { return held_ != nullptr && shared_ == nullptr; }
    void copyFrom(const Any& other)
    {
        if (other.inPlace()) {
            held_ = other.held_->copyInto(storage_);
        } else {
            shared_ = other.shared_;
            held_ = other.held_;
        }
    }
    void release()
    {
        if (inPlace()) {
            held_->~ValueInterface();
        }
        held_ = nullptr;
        shared_.reset();
    }

    // The element: in storage_, or the shared one.
    const ValueInterface* held_ = nullptr;
    std::shared_ptr<const ValueInterface> shared_;
    alignas(void*) unsigned char storage_[kInlineSize];
};

} // namespace Common
