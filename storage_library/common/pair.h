// A pair of values.
#pragma once

#include "storage_library/common/convertible.h"

namespace Common {

template <class A, class B>
class pair : public Convertible {
public:
    typedef A first_type;
    typedef B second_type;

    pair() : first(), second() {}
    pair(const A& a, const B& b) : first(a), second(b) {}
    pair(const pair& other) : Convertible(other), first(other.first), second(other.second) {}
    pair& operator=(const pair& other)
    {
        if (this != &other) {
            first = other.first;
            second = other.second;
        }
        return *this;
    }

    A first;
    B second;
};

template <class A, class B>
pair<A, B> make_pair(const A& a, const B& b)
{
    return pair<A, B>(a, b);
}

} // namespace Common
