// The byte model of one multi-line text view: its whole text, the line operations
// the batch run and the page search use, and the loading and saving of its text as
// a page (see page_file.h). Lines are separated by CR LF; nothing here is ever
// decoded.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

#include "common/bytes.h"
#include "linkfold/codepage.h"
#include "linkfold/page_file.h"

// raw as a view holds it once loaded: cut before the first NUL, every line break
// made CR LF, a lead byte of cp taken together with the byte after it.
Bytes ViewText(std::string_view raw, const CodePage& cp);

// The same, raw itself given back when it is view text already (no NUL, every line
// break CR LF, a single-byte code page), so that a big page is not copied.
Bytes IntoViewText(Bytes raw, const CodePage& cp);

class TMemo {
 public:
  // The most bytes a view holds unless SetCapacity says otherwise.
  static constexpr std::size_t kDefaultCapacity = kPageLimit;

  const Bytes& Text() const;

  // Replaces the whole text; nothing happens (no OnChange) when it is equal.
  // Throws EOutOfResources when text is longer than the capacity.
  void SetText(Bytes text);

  // Line 0 without its line break; "" when the view is empty.
  Bytes FirstLine() const;

  // The number of CR LF separated lines: an empty last line after the final break
  // does not count, so "" has 0 lines and "\r\n" has 1.
  int LineCount() const;

  // True iff the view holds no text (and so no line).
  bool Empty() const;

  // Removes line 0 with the line break after it; the whole text when it has no
  // line break.
  void DeleteFirstLine();

  // When the text is empty or ends in CR LF, appends line + CR LF; otherwise
  // CR LF + line. Amortised O(line). Throws EOutOfResources past the capacity.
  void AppendLine(std::string_view line);
  // The same for the line head + rest, which is never built whole.
  void AppendLine(std::string_view head, std::string_view rest);

  // Moves the whole text out, leaving the view empty, without OnChange: for a change
  // of the text in place that SetText completes.
  Bytes TakeText();

  // Sets the text to ViewText of a page's bytes (IntoViewText). Throws
  // EOutOfResources when the text does not fit; the text stays as it was then.
  void Load(Bytes raw, const CodePage& cp);

  // Load of the file's bytes (LoadPageFile, limited to the capacity). Throws what
  // LoadPageFile throws too.
  void LoadFromFile(const Bytes& path, const CodePage& cp);

  // The text's bytes exactly, nothing added, written by SavePageFile.
  void SaveToFile(const Bytes& path) const;

  // The text's bytes written to a new file by SaveNewPageFile.
  void SaveToNewFile(const Bytes& path, const Bytes& like) const;

  std::size_t Capacity() const { return capacity_; }
  void SetCapacity(std::size_t bytes) { capacity_ = bytes; }

  // Called after each change of Text().
  std::function<void()> OnChange;

 private:
  std::size_t Size() const { return text_.size() - head_; }
  void CheckCapacity(std::size_t size) const;
  void Changed();

  // Lines deleted from the front are dropped lazily: the text is
  // text_.substr(head_), and Text() compacts it.
  mutable Bytes text_;
  mutable std::size_t head_ = 0;
  std::size_t capacity_ = kDefaultCapacity;
};
