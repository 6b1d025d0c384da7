#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <string.h>

// Overwrites a text's whole buffer, the bytes past its end included, then
// empties it: a dropped password leaves no copy in memory that a later
// allocation, a swap file or a core dump could show.
inline void Wipe(std::string& text) {
  explicit_bzero(text.data(), text.capacity());
  text.clear();
}

// A text that wipes its buffer whenever it is replaced or goes. Copies wipe
// their own; there are no moves, which would leave a short text's bytes in
// the source. One thread at a time, as a std::string.
class WipedString {
 public:
  WipedString() = default;
  WipedString(const WipedString& other) : text_(other.text_) {}
  WipedString& operator=(const WipedString& other) {
    if (this != &other) Assign(other.text_);
    return *this;
  }
  ~WipedString() { Wipe(text_); }

  // The old value is wiped before the new one goes in, so a buffer that is
  // reused holds none of the old text behind the new one's end.
  void Assign(std::string_view text) {
    Wipe(text_);
    text_.assign(text);
  }
  const std::string& Get() const { return text_; }
  // The buffer, its old value wiped and emptied, with room for `capacity`
  // bytes: text built in it up to that size never moves (a move would
  // leave a copy behind).
  std::string& Reserve(std::size_t capacity) {
    Wipe(text_);
    text_.reserve(capacity);
    return text_;
  }

 private:
  std::string text_;
};
