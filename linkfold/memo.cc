#include "linkfold/memo.h"

#include <algorithm>
#include <utility>

namespace {

constexpr std::string_view kLineBreak = "\r\n";

}  // namespace

Bytes ViewText(std::string_view raw, const CodePage& cp) {
  raw = raw.substr(0, raw.find('\0'));
  Bytes text;
  text.reserve(raw.size() + raw.size() / 16);
  std::size_t i = 0;
  while (i < raw.size()) {
    const unsigned char b = static_cast<unsigned char>(raw[i]);
    if (b == '\r' || b == '\n') {
      text += kLineBreak;
      i += (b == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') ? 2 : 1;
    } else if (cp.IsLeadByte(b) && i + 1 < raw.size()) {
      text.append(raw, i, 2);
      i += 2;
    } else {
      // Copy the plain stretch up to the next byte that needs a look.
      std::size_t end = i + 1;
      while (end < raw.size()) {
        const unsigned char c = static_cast<unsigned char>(raw[end]);
        if (c == '\r' || c == '\n' || cp.IsLeadByte(c)) break;
        ++end;
      }
      text.append(raw, i, end - i);
      i = end;
    }
  }
  return text;
}

namespace {

// True iff every CR in text is followed by LF and every LF follows a CR.
bool AllLineBreaksAreCrLf(std::string_view text) {
  for (std::size_t i = 0; (i = text.find_first_of("\r\n", i)) != std::string_view::npos; i += 2) {
    if (text[i] != '\r' || i + 1 == text.size() || text[i + 1] != '\n') return false;
  }
  return true;
}

}  // namespace

Bytes IntoViewText(Bytes raw, const CodePage& cp) {
  if (cp.IsDoubleByte() || raw.find('\0') != Bytes::npos || !AllLineBreaksAreCrLf(raw)) {
    return ViewText(raw, cp);
  }
  return raw;
}

const Bytes& TMemo::Text() const {
  if (head_ > 0) {
    text_.erase(0, head_);
    head_ = 0;
  }
  return text_;
}

void TMemo::Changed() {
  if (OnChange) OnChange();
}

void TMemo::CheckCapacity(std::size_t size) const {
  if (size > capacity_) ThrowTextTooLarge();
}

void TMemo::SetText(Bytes text) {
  if (text == Text()) return;
  CheckCapacity(text.size());
  text_.swap(text);  // the old text's memory goes with text, however short the new one
  Changed();
}

Bytes TMemo::FirstLine() const {
  std::string_view view(text_);
  view.remove_prefix(head_);
  return Bytes(view.substr(0, view.find(kLineBreak)));
}

int TMemo::LineCount() const {
  std::string_view view(text_);
  view.remove_prefix(head_);
  int count = 0;
  std::size_t start = 0;
  while (start < view.size()) {
    std::size_t br = view.find(kLineBreak, start);
    ++count;
    if (br == std::string_view::npos) break;
    start = br + kLineBreak.size();
  }
  return count;
}

bool TMemo::Empty() const { return Size() == 0; }

void TMemo::DeleteFirstLine() {
  if (Empty()) return;
  std::size_t br = text_.find(kLineBreak, head_);
  head_ = (br == Bytes::npos) ? text_.size() : br + kLineBreak.size();
  // Compact once the dropped front outweighs the rest: amortised O(1) a byte.
  if (head_ * 2 >= text_.size()) Text();
  Changed();
}

void TMemo::AppendLine(std::string_view line) { AppendLine(line, ""); }

void TMemo::AppendLine(std::string_view head, std::string_view rest) {
  const bool atLineStart =
      Empty() || std::string_view(text_).substr(head_).ends_with(kLineBreak);
  CheckCapacity(Size() + head.size() + rest.size() + kLineBreak.size());
  // Grown once for the whole line, so that a huge line is not followed by a doubling
  // for its line break.
  const std::size_t needed = text_.size() + head.size() + rest.size() + kLineBreak.size();
  if (needed > text_.capacity()) text_.reserve(std::max(needed, 2 * text_.capacity()));
  if (atLineStart) {
    text_.append(head);
    text_.append(rest);
    text_.append(kLineBreak);
  } else {
    text_.append(kLineBreak);
    text_.append(head);
    text_.append(rest);
  }
  Changed();
}

Bytes TMemo::TakeText() {
  Text();  // drops the deleted front
  Bytes text = std::move(text_);
  text_.clear();
  return text;
}

void TMemo::Load(Bytes raw, const CodePage& cp) {
  Bytes text = IntoViewText(std::move(raw), cp);
  CheckCapacity(text.size());
  SetText(std::move(text));
}

void TMemo::LoadFromFile(const Bytes& path, const CodePage& cp) { Load(LoadPageFile(path, capacity_), cp); }

void TMemo::SaveToFile(const Bytes& path) const { SavePageFile(path, Text()); }

void TMemo::SaveToNewFile(const Bytes& path, const Bytes& like) const {
  SaveNewPageFile(path, like, Text());
}
