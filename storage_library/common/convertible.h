// Base of the library's value classes: something that can be shown as text.
#pragma once

#include <string>

namespace Common {

class Convertible {
public:
    virtual ~Convertible() = default;
    // The base text is empty; only a few classes give their own.
    virtual std::string toString() const { return std::string(); }
};

} // namespace Common
