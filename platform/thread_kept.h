// A value each thread keeps between calls, reachable until the thread's own
// copy is destroyed: calls made while the thread ends (destructors of other
// thread objects) get null and do without it.
#pragma once

namespace platform {

// The thread's T; null once it is gone. Each type is its own value.
template <class T>
T* ThreadKept()
{
    struct Holder {
        T value;
        ~Holder() { Gone() = true; }
        static bool& Gone()
        {
            constinit thread_local bool gone = false;
            return gone;
        }
    };
    thread_local Holder holder;
    return Holder::Gone() ? nullptr : &holder.value;
}

} // namespace platform
