// Gives a class the Clone of its base hierarchy: a new object made with the
// class's copy constructor, handed out through the hierarchy's pointer type.
#pragma once

#include "storage_library/common/shared_ptr.h"

namespace Common {

// A device class derives first from
//   CloneableInherit<Core::DeviceComposite, Common::shared_ptr<Core::Device>, Schema::X>
// that is: the base to derive, the pointer type Clone returns (the base
// hierarchy declares `virtual Pointer Clone() const`), and the class itself.
template <class Base, class Pointer, class Derived>
class CloneableInherit : public Base {
public:
    using Base::Base;

    Pointer Clone() const override { return Pointer(new Derived(static_cast<const Derived&>(*this))); }
};

} // namespace Common
