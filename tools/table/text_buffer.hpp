// A growable byte buffer that rows and messages are formatted into.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

namespace magstation::table {

class TextBuffer {
public:
    explicit TextBuffer(std::size_t capacity = std::size_t{1} << 16);
    // Room for at least n more bytes; the caller writes there and then calls
    // commit with the end of what it wrote. Growing may throw std::bad_alloc,
    // and leaves the buffer as it was when it does.
    char* room(std::size_t n) {
        if (capacity_ - size_ < n) grow(n);
        return data_.get() + size_;
    }
    void commit(char* end) { size_ = static_cast<std::size_t>(end - data_.get()); }
    void append(std::string_view text);
    const char* data() const { return data_.get(); }
    std::size_t size() const { return size_; }
    std::size_t capacity() const { return capacity_; }
    std::string_view view() const { return {data_.get(), size_}; }
    void clear() { size_ = 0; }
    // Drops what was appended after the buffer held `size` bytes.
    void truncate(std::size_t size) {
        if (size < size_) size_ = size;
    }

private:
    void grow(std::size_t n);
    std::unique_ptr<char[]> data_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

}  // namespace magstation::table
