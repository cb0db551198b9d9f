// A vector whose resize leaves new elements of a trivial type unwritten.
//
// A large buffer's pages are faulted in by whoever first writes them, and
// on a shared machine a fault costs microseconds: a vector of a million
// colors zeroed by the thread that resizes it spends as long there as the
// threads then take to fill it.  Resized with this allocator, the vector
// touches nothing, and the threads that fill their parts fault their pages
// in side by side.  Every element must be written before it is read.
#pragma once

#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace polish {

template <class T>
struct DefaultInitAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = DefaultInitAllocator<U>;
    };
    DefaultInitAllocator() = default;
    template <class U>
    DefaultInitAllocator(const DefaultInitAllocator<U>&) noexcept
    {
    }
    template <class U>
    void construct(U* p) noexcept(std::is_nothrow_default_constructible<U>::value)
    {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

template <class T>
using FillLater = std::vector<T, DefaultInitAllocator<T>>;

} // namespace polish
