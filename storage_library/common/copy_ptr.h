// Owning buffer of a command's data record. Copies allocate a buffer of their
// own and transfer the byte size.
#pragma once

#include <cstddef>
#include <cstring>
#include <limits>
#include <new>
#include <type_traits>

namespace Common {

template <class T>
class copy_ptr {
    static_assert(std::is_trivially_copyable_v<T>, "copy_ptr holds plain records");

public:
    // One zero-filled record; the byte size is the record's size.
    copy_ptr() : data_(nullptr), count_(1), raw_(false), byteSize_(sizeof(T)), capacity_(0) { allocate(); }

    // count zero-filled records (one when count is below 2); the byte size is
    // their whole size.
    explicit copy_ptr(std::size_t count)
        : data_(nullptr), count_(count), raw_(false), byteSize_(0), capacity_(0)
    {
        byteSize_ = bufferSize();
        allocate();
    }

    // A raw buffer of the given number of bytes.
    static copy_ptr raw(std::size_t bytes)
    {
        copy_ptr buffer(RawTag(), bytes);
        return buffer;
    }

    copy_ptr(const copy_ptr& other)
        : data_(nullptr), count_(other.count_), raw_(other.raw_), byteSize_(other.byteSize_), capacity_(0)
    {
        allocate();
        copyFrom(other);
    }

    copy_ptr& operator=(const copy_ptr& other)
    {
        if (this != &other) {
            free();
            count_ = other.count_;
            raw_ = other.raw_;
            byteSize_ = other.byteSize_;
            allocate();
            copyFrom(other);
        }
        return *this;
    }

    ~copy_ptr() { free(); }

    T* get() const { return reinterpret_cast<T*>(data_); }
    T* operator->() const { return get(); }
    T& operator*() const { return *get(); }
    T& operator[](std::size_t index) const { return get()[index]; }
    unsigned char* bytes() const { return data_; }

    std::size_t count() const { return count_; }
    bool isRaw() const { return raw_; }
    // Bytes that copies transfer; never more than the buffer holds.
    std::size_t byteSize() const { return byteSize_; }
    std::size_t capacity() const { return capacity_; }
    void setByteSize(std::size_t bytes) { byteSize_ = bytes < capacity_ ? bytes : capacity_; }

private:
    struct RawTag {};
    copy_ptr(RawTag, std::size_t bytes) : data_(nullptr), count_(1), raw_(true), byteSize_(bytes), capacity_(0)
    {
        allocate();
    }

    std::size_t bufferSize() const
    {
        if (raw_) {
            return byteSize_;
        }
        if (count_ < 2) {
            return sizeof(T);
        }
        if (count_ > std::numeric_limits<std::size_t>::max() / sizeof(T)) {
            throw std::bad_alloc();
        }
        return count_ * sizeof(T);
    }

    void allocate()
    {
        const std::size_t size = bufferSize();
        data_ = static_cast<unsigned char*>(::operator new(size == 0 ? 1 : size, std::align_val_t(alignof(T))));
        std::memset(data_, 0, size == 0 ? 1 : size);
        capacity_ = size;
        if (byteSize_ > capacity_) {
            byteSize_ = capacity_;
        }
    }

    void copyFrom(const copy_ptr& other)
    {
        std::size_t bytes = byteSize_;
        if (bytes > other.capacity_) {
            bytes = other.capacity_;
        }
        std::memcpy(data_, other.data_, bytes);
    }

    void free()
    {
        if (data_ != nullptr) {
            ::operator delete(data_, std::align_val_t(alignof(T)));
            data_ = nullptr;
        }
        capacity_ = 0;
    }

    unsigned char* data_;
    std::size_t count_;
    bool raw_;
    std::size_t byteSize_;
    std::size_t capacity_;
};

} // namespace Common
