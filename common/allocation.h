// Allocation that reports failure instead of throwing, so that callers can
// stop with an assertion naming what could not be had, or give the failure
// back: the one place where the programs catch std::bad_alloc.
#pragma once

#include <cstddef>
#include <new>
#include <stdexcept>
#include <span>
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

// `items` made `count` value-initialised elements (zero bytes for numbers).
template <class T>
bool try_fill(std::vector<T>& items, std::size_t count)
{
    try {
        items.assign(count, T{});
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
}

template <class T>
bool try_assign(std::vector<T>& items, std::span<const T> source)
{
    if (!try_reserve(items, source.size()))
        return false;
    items.assign(source.begin(), source.end());
    return true;
}
