// A type-erased holder of one element of the library's value types.
#pragma once

#include "storage_library/common/list.h"
#include "storage_library/common/map.h"
#include "storage_library/core/requestTypes.h"

#include <atomic>
#include <cstddef>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <utility>

namespace Core {
class AttributeValue;
class OperationReturn;
} // namespace Core

namespace Common {

// Text and equality of the element types; defined with the attribute values.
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
        // The element itself (a text element answers text() instead).
        virtual const void* element() const = 0;
        // The characters of a text element; false for any other element.
        virtual bool text(std::string_view&) const { return false; }
        // A copy of an element kept in place, made in a holder's storage.
        virtual const ValueInterface* copyInto(void* storage) const = 0;
    };

private:
    // A shared element counts its holders and goes with the last one.
    class Shared : public ValueInterface {
    public:
        void retain() const { holders_.fetch_add(1, std::memory_order_relaxed); }
        void release() const
        {
            if (holders_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
                destroy();
            }
        }

        // Holders share this element instead of copying it.
        const ValueInterface* copyInto(void*) const final { return this; }

    protected:
        virtual void destroy() const { delete this; }

    private:
        mutable std::atomic<std::size_t> holders_{1};
    };

    // A text equals only a text with the same characters, whichever form
    // either is kept in.
    static bool textEquals(std::string_view text, const ValueInterface& other)
    {
        std::string_view theirs;
        return other.text(theirs) && theirs == text;
    }

    // True for an element of the same type T that is equal.
    template <class T>
    static bool sameElement(const T& value, const ValueInterface& other)
    {
        return other.type() == typeid(T) && anyEquals(value, *static_cast<const T*>(other.element()));
    }

    template <class T>
    class Value final : public ValueInterface {
    public:
        explicit Value(const T& value) : value_(value) {}
        explicit Value(T&& value) : value_(std::move(value)) {}
        const std::type_info& type() const override { return typeid(T); }
        std::string toString() const override { return anyText(value_); }
        bool equals(const ValueInterface& other) const override { return sameElement(value_, other); }
        const void* element() const override { return &value_; }
        const ValueInterface* copyInto(void* storage) const override { return new (storage) Value(*this); }

    private:
        T value_;
    };

    // A short text, in place.
    class ShortText final : public ValueInterface {
    public:
        explicit ShortText(std::string_view text) : value_(text) {}
        explicit ShortText(std::string&& text) : value_(std::move(text)) {}
        const std::type_info& type() const override { return typeid(std::string); }
        std::string toString() const override { return value_; }
        bool equals(const ValueInterface& other) const override { return textEquals(value_, other); }
        const void* element() const override { return nullptr; }
        bool text(std::string_view& text) const override
        {
            text = value_;
            return true;
        }
        const ValueInterface* copyInto(void* storage) const override { return new (storage) ShortText(*this); }

    private:
        std::string value_;
    };

    // A longer text and its count in one block, the characters after it.
    class LongText final : public Shared {
    public:
        static const LongText* make(std::string_view text)
        {
            void* block = ::operator new(sizeof(LongText) + text.size());
            const LongText* made = new (block) LongText(text.size());
            text.copy(const_cast<char*>(made->characters()), text.size());
            return made;
        }
        const std::type_info& type() const override { return typeid(std::string); }
        std::string toString() const override { return std::string(view()); }
        bool equals(const ValueInterface& other) const override { return textEquals(view(), other); }
        const void* element() const override { return nullptr; }
        bool text(std::string_view& text) const override
        {
            text = view();
            return true;
        }

    private:
        explicit LongText(std::size_t size) : size_(size) {}
        // The block came from operator new with its own size.
        void destroy() const override
        {
            this->~LongText();
            ::operator delete(const_cast<LongText*>(this));
        }
        const char* characters() const { return reinterpret_cast<const char*>(this + 1); }
        std::string_view view() const { return std::string_view(characters(), size_); }

        std::size_t size_;
    };

    // Any other element that is not kept in place.
    template <class T>
    class SharedValue final : public Shared {
    public:
        explicit SharedValue(const T& value) : value_(value) {}
        const std::type_info& type() const override { return typeid(T); }
        std::string toString() const override { return anyText(value_); }
        bool equals(const ValueInterface& other) const override { return sameElement(value_, other); }
        const void* element() const override { return &value_; }

    private:
        T value_;
    };

public:
    Any() = default;
    template <class T>
    explicit Any(const T& value)
    {
        hold(value);
    }
    // Takes the text over.
    explicit Any(std::string&& text) { holdText(std::move(text)); }
    // A copy of the characters, as a text.
    explicit Any(std::string_view text) { holdText(text); }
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

    // The characters of a held text, valid while this holder keeps it;
    // false when the element is no text.
    bool findText(std::string_view& text) const { return held_ != nullptr && held_->text(text); }

    // The element when it is of type T; nullptr otherwise. A text is
    // answered by findText.
    template <class T>
    const T* find() const
    {
        static_assert(!std::is_same_v<T, std::string>, "a text is read with findText");
        if (held_ != nullptr && held_->type() == typeid(T)) {
            return static_cast<const T*>(held_->element());
        }
        return nullptr;
    }

    // A copy of the element when it is of type T; a default T otherwise.
    template <class T>
    T get() const
    {
        if constexpr (std::is_same_v<T, std::string>) {
            std::string_view text;
            return findText(text) ? std::string(text) : std::string();
        } else {
            const T* value = find<T>();
            return value != nullptr ? *value : T();
        }
    }

private:
    // Room for an element kept in place; a text of up to kShortText
    // characters lives in the text object itself (the library's short-string
    // buffer), so a copy of it allocates nothing.
    static constexpr std::size_t kInlineSize = sizeof(ShortText);
    static constexpr std::size_t kShortText = 15;

    template <class T>
    static constexpr bool kAlwaysInline = std::is_trivially_copyable_v<T> && sizeof(Value<T>) <= kInlineSize &&
                                          alignof(Value<T>) <= alignof(void*);

    template <class T>
    void hold(const T& value)
    {
        if constexpr (std::is_same_v<T, std::string>) {
            holdText(std::string_view(value));
        } else if constexpr (kAlwaysInline<T>) {
            held_ = new (storage_) Value<T>(value);
        } else {
            shared_ = new SharedValue<T>(value);
            held_ = shared_;
        }
    }
    // A short text in place, a longer one shared.
    void holdText(std::string_view text)
    {
        if (text.size() <= kShortText) {
            held_ = new (storage_) ShortText(text);
        } else {
            shared_ = LongText::make(text);
            held_ = shared_;
        }
    }
    void holdText(std::string&& text)
    {
        if (text.size() <= kShortText) {
            held_ = new (storage_) ShortText(std::move(text));
        } else {
            holdText(std::string_view(text));
        }
    }
    void copyFrom(const Any& other)
    {
        if (other.shared_ != nullptr) {
            other.shared_->retain();
            shared_ = other.shared_;
            held_ = shared_;
        } else if (other.held_ != nullptr) {
            held_ = other.held_->copyInto(storage_);
        }
    }
    void release()
    {
        if (shared_ != nullptr) {
            shared_->release();
        } else if (held_ != nullptr) {
            held_->~ValueInterface();
        }
        held_ = nullptr;
        shared_ = nullptr;
    }

    // The element: in storage_, or the shared one.
    const ValueInterface* held_ = nullptr;
    const Shared* shared_ = nullptr;
    alignas(void*) unsigned char storage_[kInlineSize];
};

} // namespace Common
