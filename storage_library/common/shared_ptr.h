// Reference-counted pointer of the library. Every pointer has a count of its
// own (also a null one; see share() for when it is made); copies share object
// and count; the last release deletes the object through its virtual
// destructor.
//
// The count is atomic: the event poller copies and releases pointers of the
// client's tree on its own thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <new>
#include <type_traits>

namespace Common {

template <class T>
class shared_ptr;

typedef std::atomic<int32_t> SharedCount;

// A class whose objects can hand out a shared pointer to themselves that
// shares the count of the pointer that first took ownership of them.
class EnableSharedSelf {
public:
    EnableSharedSelf() : selfCount_(nullptr) {}
    EnableSharedSelf(const EnableSharedSelf&) : selfCount_(nullptr) {}
    EnableSharedSelf& operator=(const EnableSharedSelf&) { return *this; }
    virtual ~EnableSharedSelf() = default;

protected:
    // A pointer to this object sharing its owner's count; empty when no
    // shared pointer has taken ownership of it.
    template <class T>
    shared_ptr<T> sharedSelf(T* self) const;

private:
    template <class U>
    friend class shared_ptr;
    SharedCount* selfCount_;
};

template <class T>
class shared_ptr {
public:
    typedef T element_type;

    shared_ptr() : object_(nullptr), count_(nullptr) {}

    // Takes ownership of the object.
    explicit shared_ptr(T* object) : object_(object), count_(nullptr)
    {
        if (object == nullptr) {
            return;
        }
        try {
            count_.store(new SharedCount(1), std::memory_order_relaxed);
        } catch (...) {
            delete object;
            throw;
        }
        attachSelf(object);
    }

    shared_ptr(const shared_ptr& other) : object_(other.object_), count_(other.share()) {}

    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    shared_ptr(const shared_ptr<U>& other) : object_(other.object_), count_(other.share())
    {
    }

    ~shared_ptr() { release(); }

    shared_ptr& operator=(const shared_ptr& other)
    {
        SharedCount* count = other.count_.load(std::memory_order_acquire);
        if (count != nullptr && count == count_.load(std::memory_order_relaxed)) {
            return *this;
        }
        count = other.share();
        release();
        object_ = other.object_;
        count_.store(count, std::memory_order_relaxed);
        return *this;
    }

    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    shared_ptr& operator=(const shared_ptr<U>& other)
    {
        return *this = shared_ptr<T>(other);
    }

    void swap(shared_ptr& other)
    {
        T* object = object_;
        SharedCount* count = count_.load(std::memory_order_relaxed);
        object_ = other.object_;
        count_.store(other.count_.load(std::memory_order_relaxed), std::memory_order_relaxed);
        other.object_ = object;
        other.count_.store(count, std::memory_order_relaxed);
    }

    // Releases the object; the pointer becomes empty with a count of its own.
    void reset() { shared_ptr().swap(*this); }
    void reset(T* object) { shared_ptr(object).swap(*this); }

    T* get() const { return object_; }
    T& operator*() const { return *object_; }
    T* operator->() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }
    bool operator!() const { return object_ == nullptr; }
    int32_t use_count() const
    {
        const SharedCount* count = count_.load(std::memory_order_acquire);
        return count == nullptr ? 1 : count->load();
    }

    template <class U>
    bool operator==(const shared_ptr<U>& other) const
    {
        return object_ == other.get();
    }
    template <class U>
    bool operator!=(const shared_ptr<U>& other) const
    {
        return object_ != other.get();
    }

private:
    template <class U>
    friend class shared_ptr;
    friend class EnableSharedSelf;
    template <class U, class V>
    friend shared_ptr<U> dynamic_pointer_cast(const shared_ptr<V>& from);
    template <class U, class V>
    friend shared_ptr<U> static_pointer_cast(const shared_ptr<V>& from);

    // Shares an existing count.
    shared_ptr(T* object, SharedCount* count) : object_(object), count_(count) { ++*count; }

    // The count, taken once more for a new sharer. An empty pointer gets its
    // count only when it is first shared, so that the many empty pointers
    // that are never copied own no storage; pointers of the client's tree
    // are copied from more than one thread, hence the exchange.
    SharedCount* share() const
    {
        SharedCount* count = count_.load(std::memory_order_acquire);
        if (count == nullptr) {
            SharedCount* fresh = new SharedCount(1);
            if (count_.compare_exchange_strong(count, fresh, std::memory_order_acq_rel, std::memory_order_acquire)) {
                count = fresh;
            } else {
                delete fresh;
            }
        }
        ++*count;
        return count;
    }

    void release()
    {
        SharedCount* count = count_.load(std::memory_order_relaxed);
        if (count != nullptr && --*count == 0) {
            delete object_;
            delete count;
        }
    }

    void attachSelf(T* object)
    {
        if constexpr (std::is_polymorphic_v<T>) {
            const EnableSharedSelf* self = dynamic_cast<const EnableSharedSelf*>(object);
            if (self != nullptr && self->selfCount_ == nullptr) {
                const_cast<EnableSharedSelf*>(self)->selfCount_ = count_.load(std::memory_order_relaxed);
            }
        }
    }

    T* object_;
    mutable std::atomic<SharedCount*> count_;
};

template <class T>
shared_ptr<T> EnableSharedSelf::sharedSelf(T* self) const
{
    if (selfCount_ == nullptr || self == nullptr) {
        return shared_ptr<T>();
    }
    return shared_ptr<T>(self, selfCount_);
}

// A pointer to the same object as another type, sharing its count; empty
// (with a count of its own) when the object is not of that type.
template <class U, class V>
shared_ptr<U> dynamic_pointer_cast(const shared_ptr<V>& from)
{
    U* object = dynamic_cast<U*>(from.object_);
    if (object == nullptr) {
        return shared_ptr<U>();
    }
    return shared_ptr<U>(object, from.count_.load(std::memory_order_relaxed));
}

template <class U, class V>
shared_ptr<U> static_pointer_cast(const shared_ptr<V>& from)
{
    if (from.object_ == nullptr) {
        return shared_ptr<U>();
    }
    return shared_ptr<U>(static_cast<U*>(from.object_), from.count_.load(std::memory_order_relaxed));
}

} // namespace Common
