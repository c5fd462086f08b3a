// policy/text.cpp -- Text and TextList ownership. Portable.
#include "policy/text.h"

#include <cstring>
#include <new>
#include <utility>

#include "platform/platform.h"

namespace quorvane {

// Empty input keeps the blockless default. The bytes go into a fresh text that is then moved in,
// so the new block belongs to a Text from the moment it exists.
Text::Text(std::string_view bytes) {
    if (bytes.empty()) return;
    Text made = withSize(bytes.size());
    std::memcpy(made.block_, bytes.data(), bytes.size());
    *this = std::move(made);
}

// The zero is written at once, so cString is terminated even before the caller fills the bytes.
Text Text::withSize(std::size_t size) {
    Text made;
    made.block_ = static_cast<char*>(platform::allocateBlock(size + 1));
    made.block_[size] = '\0';
    made.size_ = size;
    return made;
}

Text::Text(Text&& other) noexcept
    : block_(std::exchange(other.block_, nullptr)), size_(std::exchange(other.size_, 0)) {}

Text& Text::operator=(Text&& other) noexcept {
    char* const block = std::exchange(other.block_, nullptr);
    const std::size_t size = std::exchange(other.size_, 0);
    release();
    block_ = block;
    size_ = size;
    return *this;
}

void Text::release() noexcept {
    platform::releaseBlock(block_);
    block_ = nullptr;
    size_ = 0;
}

void Text::shorten(std::size_t size) noexcept {
    // The new zero keeps cString terminated; the bytes after it stay in the block but are no
    // longer counted.
    if (block_ == nullptr || size >= size_) return;
    block_[size] = '\0';
    size_ = size;
}

TextList TextList::withCapacity(std::size_t capacity) {
    TextList made;
    // An empty list is still a block, so that "exists" never depends on the count.
    const std::size_t bytes = capacity == 0 ? sizeof(Text) : capacity * sizeof(Text);
    made.entries_ = static_cast<Text*>(platform::allocateBlock(bytes));
    made.capacity_ = capacity;
    return made;
}

TextList::TextList(TextList&& other) noexcept
    : entries_(std::exchange(other.entries_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

TextList& TextList::operator=(TextList&& other) noexcept {
    Text* const entries = std::exchange(other.entries_, nullptr);
    const std::size_t size = std::exchange(other.size_, 0);
    const std::size_t capacity = std::exchange(other.capacity_, 0);
    release();
    entries_ = entries;
    size_ = size;
    capacity_ = capacity;
    return *this;
}

void TextList::append(Text entry) {
    // Room starts at 1 and doubles: 1, 2, 4, 8. Entries move by placement new into the new raw
    // block. The move assignment then releases the old block and its emptied entries.
    if (entries_ == nullptr || size_ == capacity_) {
        TextList larger = withCapacity(capacity_ == 0 ? 1 : 2 * capacity_);
        for (std::size_t i = 0; i < size_; ++i) new (&larger.entries_[i]) Text(std::move(entries_[i]));
        larger.size_ = size_;
        *this = std::move(larger);
    }
    // The slot is raw block memory, so the entry is constructed in place, not assigned.
    new (&entries_[size_]) Text(std::move(entry));
    ++size_;
}

void TextList::release() noexcept {
    // Entries are destroyed by hand because the block comes from allocateBlock, not new[].
    for (std::size_t i = 0; i < size_; ++i) entries_[i].~Text();
    platform::releaseBlock(entries_);
    entries_ = nullptr;
    size_ = 0;
    capacity_ = 0;
}

// leftView handles count; an empty result gives the blockless text.
Text leftBytes(std::string_view text, std::int32_t count) { return Text(leftView(text, count)); }

Text rightBytes(std::string_view text, std::int32_t count) { return Text(rightView(text, count)); }

}  // namespace quorvane
