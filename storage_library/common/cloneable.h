// Gives a class the Clone of its base hierarchy: a new object made with the
// class's copy constructor, shared through the root type's pointer.
#pragma once

#include "storage_library/common/shared_ptr.h"

namespace Common {

// Derived inherits from CloneableInherit<Derived, Base, Root>; Root declares
// `virtual shared_ptr<Root> Clone() const`.
template <class Derived, class Base, class Root = Base>
class CloneableInherit : public Base {
public:
    using Base::Base;

    shared_ptr<Root> Clone() const override
    {
        return shared_ptr<Root>(new Derived(static_cast<const Derived&>(*this)));
    }
};

} // namespace Common
