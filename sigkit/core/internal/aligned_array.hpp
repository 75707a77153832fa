#pragma once
// A heap array of doubles aligned to 64 bytes, without exceptions: a
// failed allocation leaves it empty, for the caller to report. Not
// installed.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace sigkit::internal {

class AlignedArray {
public:
    AlignedArray() = default;
    AlignedArray(const AlignedArray&) = delete;
    AlignedArray& operator=(const AlignedArray&) = delete;
    ~AlignedArray() { std::free(raw_); }

    /// Exchanges the two arrays (no allocation).
    void swap(AlignedArray& other) noexcept {
        std::swap(raw_, other.raw_);
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
    }

    /// Makes room for `count` doubles, all zero; false (and empty) when the
    /// heap refuses.
    bool allocate(int64_t count) {
        std::free(raw_);
        raw_ = nullptr;
        data_ = nullptr;
        size_ = 0;
        if (count < 0) return false;
        const auto bytes = static_cast<std::size_t>(count) * sizeof(double);
        raw_ = std::calloc(1, bytes + 64);
        if (raw_ == nullptr) return false;
        data_ = reinterpret_cast<double*>((reinterpret_cast<std::uintptr_t>(raw_) + 63) / 64 * 64);
        size_ = count;
        return true;
    }

    double* data() { return data_; }
    const double* data() const { return data_; }
    int64_t size() const { return size_; }
    double& operator[](int64_t i) { return data_[i]; }
    const double& operator[](int64_t i) const { return data_[i]; }

private:
    void* raw_ = nullptr;
    double* data_ = nullptr;
    int64_t size_ = 0;
};

}  // namespace sigkit::internal
