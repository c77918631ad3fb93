// A pair of values.
#pragma once

#include "storage_library/common/convertible.h"

#include <type_traits>
#include <utility>

namespace Common {

template <class A, class B>
class pair : public Convertible {
public:
    typedef A first_type;
    typedef B second_type;

    pair() : first(), second() {}
    pair(const A& a, const B& b) : first(a), second(b) {}
    // Builds each member straight from what it converts from (a name given
    // as a literal becomes the key text once, not a temporary and a copy).
    template <class X, class Y,
              class = std::enable_if_t<std::is_convertible_v<X&&, A> && std::is_convertible_v<Y&&, B>>>
    pair(X&& a, Y&& b) : first(std::forward<X>(a)), second(std::forward<Y>(b))
    {
    }
    pair(const pair& other) : Convertible(other), first(other.first), second(other.second) {}
    pair(pair&& other) : Convertible(other), first(std::move(other.first)), second(std::move(other.second)) {}
    pair& operator=(const pair& other)
    {
        if (this != &other) {
            first = other.first;
            second = other.second;
        }
        return *this;
    }
    pair& operator=(pair&& other)
    {
        if (this != &other) {
            first = std::move(other.first);
            second = std::move(other.second);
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
