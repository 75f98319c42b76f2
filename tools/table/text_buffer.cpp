// The growable byte buffer: see text_buffer.hpp.
#include "tools/table/text_buffer.hpp"

#include <algorithm>
#include <cstring>

namespace magstation::table {

// Allocates the storage that append fills through room and commit, with grow replacing it when
// space runs out.
TextBuffer::TextBuffer(std::size_t capacity) : data_(new char[capacity]), capacity_(capacity) {}

void TextBuffer::grow(std::size_t n) {
    // Doubling keeps repeated appends cheap; the sum covers big requests: capacity 100, size 90, n
    // 200 gives 290.
    const std::size_t capacity = std::max(capacity_ * 2, size_ + n);
    std::unique_ptr<char[]> data(new char[capacity]);
    std::memcpy(data.get(), data_.get(), size_);
    data_ = std::move(data);
    capacity_ = capacity;
}

void TextBuffer::append(std::string_view text) {
    char* p = room(text.size());
    std::memcpy(p, text.data(), text.size());
    commit(p + text.size());
}

}  // namespace magstation::table
