// Allocation that reports failure instead of throwing, so that callers can
// stop with an assertion naming what could not be had, or give the failure
// back: the one place where the programs catch std::bad_alloc.
#pragma once

#include <cstddef>
#include <new>
#include <stdexcept>
#include <vector>

template <class T, class Allocator>
bool try_reserve(std::vector<T, Allocator>& items, std::size_t capacity)
{
    try {
        items.reserve(capacity);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
}
