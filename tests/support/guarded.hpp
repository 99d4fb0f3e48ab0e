// Output buffers fenced by guard values, so a test sees any write outside
// the entries a routine owns.
#pragma once

#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <span>
#include <vector>

namespace varkel::testing {

template <class T>
class Guarded {
public:
    explicit Guarded(std::size_t size, T fill = T{})
        : size_(size), storage_(size + 2 * pad, guard())
    {
        for (std::size_t i = 0; i < size_; ++i) storage_[pad + i] = fill;
    }
    Guarded(std::initializer_list<T> values) : Guarded(values.size())
    {
        std::size_t i = 0;
        for (const T& v : values) storage_[pad + i++] = v;
    }
    explicit Guarded(std::span<const T> values) : Guarded(values.size())
    {
        for (std::size_t i = 0; i < size_; ++i) storage_[pad + i] = values[i];
    }

    T* data() { return storage_.data() + pad; }
    std::size_t size() const { return size_; }
    T& operator[](std::size_t i) { return storage_[pad + i]; }
    const T& operator[](std::size_t i) const { return storage_[pad + i]; }
    std::vector<T> values() const
    {
        return {storage_.begin() + pad, storage_.begin() + pad + size_};
    }

    // True when no guard entry before or after the buffer has changed, bit for bit.
    bool intact() const
    {
        const T g = guard();
        for (std::size_t i = 0; i < pad; ++i) {
            if (std::memcmp(&storage_[i], &g, sizeof(T)) != 0) return false;
            if (std::memcmp(&storage_[pad + size_ + i], &g, sizeof(T)) != 0) return false;
        }
        return true;
    }

private:
    static constexpr std::size_t pad = 16;
    static T guard()
    {
        if constexpr (std::is_floating_point_v<T>)
            return T(-6.02214076e23);
        else
            return std::numeric_limits<T>::min() + 17;
    }

    std::size_t size_;
    std::vector<T> storage_;
};

}  // namespace varkel::testing
