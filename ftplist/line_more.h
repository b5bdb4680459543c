// Line helpers that the later listing formats need beyond ftplist/line.h: rule lines
// as manuals print them, header words, numeric dates and 12-hour marks, and a reader
// that turns each line into at most one entry.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "common/bytes.h"
#include "ftplist/line.h"
#include "ftplist/list_item.h"

// True iff the line is a rule line (see IsRuleLine), also when its dashes are the
// byte 0x96, as in listings copied from manuals.
bool IsDashLine(std::string_view line);

// True iff the line is blank or a rule line: no heading and no entry.
bool IsFillerLine(std::string_view line);

// The index of the first line at or after `from` that is neither blank nor a rule
// line; lines.size() when there is none.
std::size_t FirstTextLine(std::span<const Bytes> lines, std::size_t from = 0);

// The first line that is not blank; nullopt when there is none.
std::optional<std::string_view> FirstListingLine(std::span<const Bytes> lines);

// The index of the last line that is not blank; lines.size() when there is none.
std::size_t LastNonBlankLine(std::span<const Bytes> lines);

// The fields of the line that begin at or after offset `from`, with their offsets
// in the whole line.
Tokens TokenizeFrom(std::string_view line, std::size_t from);

// The words of a line when '-' counts as a blank too ("----SPACE----" is "SPACE").
std::vector<std::string_view> WordsIgnoringDashes(std::string_view line);

// True iff `words` starts with the words of `expected`.
bool StartsWithWords(const std::vector<std::string_view>& words,
                     const std::vector<std::string_view>& expected);

// True iff s is a numeric date month, day, year joined by `separator`: month 1-12,
// day 1-31, the year any run of digits ("3-14-98", "12-31-102", "04-02-1997").
bool IsMonthDayYear(std::string_view s, char separator);

// True iff s is exactly one byte and that byte is one of `bytes`.
bool IsOneOf(std::string_view s, std::string_view bytes);

// True iff s is "am" or "pm" in any letter case.
bool IsAmPm(std::string_view s);

// True iff s is an English month name of three letters, or "Sept", in any case.
bool IsMonthName(std::string_view s);

// ditDirectory when `directory`, else ditFile.
TIdDirItemType DirectoryOrFile(bool directory);

// An entry as MakeItem makes it, with the size when `size` is a number.
TIdFTPListItem MakeSizedItem(std::string_view line, std::string_view name, TIdDirItemType kind,
                             std::string_view size);
