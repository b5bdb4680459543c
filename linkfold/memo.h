// The byte model of one multi-line text view: its whole text, the line operations
// the batch run and the page search use, and the loading and saving of a page.
// Lines are separated by CR LF; nothing here is ever decoded.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

#include "common/bytes.h"
#include "common/exception.h"
#include "linkfold/codepage.h"

// "Cannot open file "<full path>". <system text>"
DECLARE_EXCEPTION_CLASS(EFOpenError, Exception);
// "Cannot create file "<full path>". <system text>"
DECLARE_EXCEPTION_CLASS(EFCreateError, Exception);
// "Stream write error"
DECLARE_EXCEPTION_CLASS(EWriteError, Exception);
// "Text exceeds memo capacity"
DECLARE_EXCEPTION_CLASS(EOutOfResources, Exception);

// raw as a view holds it once loaded: cut before the first NUL, every line break
// made CR LF, a lead byte of cp taken together with the byte after it.
Bytes ViewText(std::string_view raw, const CodePage& cp);

class TMemo {
 public:
  // The most bytes a view holds unless SetCapacity says otherwise: 0x7FFFFFFE, the
  // largest limit a 32-bit text view can be given.
  static constexpr std::size_t kDefaultCapacity = 0x7FFFFFFE;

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

  // Sets the text to the file's bytes cut before the first NUL, with every line
  // break made CR LF (a lead byte of cp is taken together with the byte after it).
  // Throws EFOpenError when the file cannot be opened or read or is no regular
  // file, EOutOfResources when the file (known from its size, before it is read)
  // or the text does not fit; the text stays as it was then.
  void LoadFromFile(const Bytes& path, const CodePage& cp);

  // Creates (or empties) the file and writes the text's bytes exactly, nothing
  // added. Throws EFCreateError when it cannot be created, EWriteError when the
  // write falls short.
  void SaveToFile(const Bytes& path) const;

  // Writes the text to path created as a new regular file: never through a link,
  // never over an existing file (EFCreateError then). When like is a regular file
  // (not followed if a link), the new file gets its permission bits, and its owner
  // and group where this process may set them. Throws EWriteError when the write
  // falls short, having removed the new file.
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
