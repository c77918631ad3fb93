// Mix-in for classes that must be neither copied nor assigned.
#pragma once

namespace VelaComponent {

class NonCopyable {
public:
    NonCopyable() = default;
    virtual ~NonCopyable() = default;
    NonCopyable(const NonCopyable&) = delete;
    NonCopyable& operator=(const NonCopyable&) = delete;
};

} // namespace VelaComponent
