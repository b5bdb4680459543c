// The links of a page or style sheet: every URL that names another file, found in
// the start tags and in CSS. One pass over the bytes, nothing copied. The page is
// cut as a browser cuts it: a quote means something only inside an attribute
// value, a comment ends at the first "-->", and a tag ends at the first ">" outside
// a quoted value.
//
// In a page's tags (attribute names in any case, values quoted either way or not):
//   href src background action formaction lowsrc longdesc usemap poster data cite
//   codebase, each URL of srcset, the part after "url=" of the content of a
//   <meta http-equiv="refresh">, and the CSS of style attributes.
// CSS (style sheets, <style> blocks, style attributes): url(...) quoted or not, and
// @import "...". Comments (<!-- -->, /* */) are passed over; so are end tags,
// <!...> and <?...> tags, and a tag whose quote or ">" is not closed before the end.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>

#include "common/bytes.h"
#include "linkfold/codepage.h"

enum class LinkFileKind { kPage, kStyleSheet };

// The kind of file name names by its ending, in any case: ".htm", ".html", ".shtml",
// ".xhtml" a page, ".css" a style sheet; nothing for any other name.
std::optional<LinkFileKind> LinkFileKindOf(std::string_view name);

// One link as it stands in the text, without the blanks around it.
struct LinkSpan {
  std::size_t offset = 0;
  std::size_t size = 0;
  // True inside a tag, where "&name;" and "&#...;" are character references.
  bool inMarkup = false;
};

using LinkVisitor = std::function<void(const LinkSpan&)>;

// Calls visit for every link of text in text order. text is read up to its first
// NUL, as the scanner reads it. Under a double-byte code page the byte after a
// lead byte is never taken for markup.
void ForEachLink(const Bytes& text, LinkFileKind kind, const CodePage& cp,
                 const LinkVisitor& visit);

// The path of a link that stays on the site: url up to its first "?" or "#".
// Nothing for a url that leaves the site, read as a browser reads it (tabs and line
// breaks dropped): a scheme such as "http:", "mailto:", "javascript:", or a start
// of two slashes, either of which may be a backslash ("//", "/\\"). A pure fragment
// or query gives "".
// inMarkup: a "#" inside a character reference ("&#47;") ends nothing.
std::optional<std::string_view> LocalLinkPath(std::string_view url, bool inMarkup);

// The length of the character reference ("&amp;", "&#X2F;") at url[i], 0 when
// none stands there.
std::size_t CharacterReferenceAt(std::string_view url, std::size_t i);
