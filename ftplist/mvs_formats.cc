// z/OS listings: catalogued data sets, the members of a partitioned data set, and
// the JES spool queue at interface levels 1 and 2.
#include "ftplist/chain_formats.h"
#include "ftplist/line.h"

namespace {

// The index of the heading line: the first that is neither blank nor a rule.
std::size_t HeadingLine(const ListingInput& listing) { return FirstTextLine(listing.lines); }

// ---- MVS data sets ----
// "Volume Unit    Referred Ext Used Recfm Lrecl BlkSz Dsorg Dsname" over rows like
// "PRD012 3390   2003/11/04  1   15  FB   80 27920  PO  JCL.CNTL"; a name outside
// the current prefix is quoted.

// True iff the words appear in the line left to right, glued or not.
bool HasInOrder(std::string_view line, std::initializer_list<std::string_view> words) {
  std::size_t at = 0;
  for (std::string_view word : words) {
    at = line.find(word, at);
    if (at == std::string_view::npos) return false;
    at += word.size();
  }
  return true;
}

// Some servers leave out "Unit" and write "Date" for "Referred".
bool IsDataSetHeading(std::string_view line) {
  std::size_t volume = line.find("Volume");
  if (volume == std::string_view::npos) return false;
  std::string_view rest = line.substr(volume);
  std::string_view dated = rest.find("Referred") != std::string_view::npos ? "Referred" : "Date";
  return HasInOrder(rest, {dated, "Ext", "Used", "Lrecl", "BlkSz", "Dsorg", "Dsname"});
}

bool IsSpecialDataSetRow(std::string_view line) {
  static constexpr std::string_view kSpecial[] = {"Migrated", "MIGRAT", "Pseudo Directory",
                                                  "ARCIVE", "Error determining attributes"};
  for (std::string_view start : kSpecial) {
    if (line.starts_with(start)) return true;
  }
  return false;
}

std::optional<TIdFTPListItem> ReadDataSetLine(std::string_view raw) {
  std::string_view line = TrimRightBlanks(raw);
  if (IsFillerLine(line)) return std::nullopt;
  Tokens t = Tokenize(line);
  std::size_t nameBegin = t.back().begin;
  std::string_view name = t.back().text;
  if (line.ends_with('\'')) {
    nameBegin = line.find('\'');
    if (nameBegin + 1 >= line.size()) return std::nullopt;
    name = line.substr(nameBegin + 1, line.size() - nameBegin - 2);
  }
  if (name.empty()) return std::nullopt;
  bool directory = line.starts_with("Pseudo Directory");
  if (!IsSpecialDataSetRow(line) && t.size() >= 8) {
    // Dsorg stands just before the name, whatever columns are missing or glued.
    std::string_view dsorg;
    for (const Token& token : t) {
      if (token.end <= nameBegin) dsorg = token.text;
    }
    directory = dsorg == "PO" || dsorg == "PO-E";
  }
  return MakeItem(raw, name, DirectoryOrFile(directory));
}

bool AcceptsDataSets(const ListingInput& listing) {
  std::size_t heading = HeadingLine(listing);
  return heading < listing.lines.size() && IsDataSetHeading(listing.lines[heading]);
}

ListingReading ReadDataSets(const ListingInput& listing) {
  return ReadLines(listing, HeadingLine(listing) + 1, ReadDataSetLine, IsFillerLine);
}

// ---- Partitioned data set ----
// " Name     VV.MM   Created  Changed  Size  Init   Mod   Id" (or the load-library
// heading with "TTR") over lines that start with the member name.

bool IsMemberHeading(std::string_view line) {
  Tokens t = Tokenize(line);
  if (t.empty() || t[0].text != "Name") return false;
  for (const Token& token : t) {
    if (token.text == "VV.MM" || token.text == "TTR") return true;
  }
  return false;
}

std::optional<TIdFTPListItem> ReadMemberLine(std::string_view line) {
  if (IsFillerLine(line)) return std::nullopt;
  return MakeItem(line, Tokenize(line, 1)[0].text, TIdDirItemType::ditFile);
}

bool AcceptsMembers(const ListingInput& listing) {
  std::size_t heading = HeadingLine(listing);
  return heading < listing.lines.size() && IsMemberHeading(listing.lines[heading]);
}

ListingReading ReadMembers(const ListingInput& listing) {
  return ReadLines(listing, HeadingLine(listing) + 1, ReadMemberLine, IsFillerLine);
}

// ---- JES queue, interface level 1 ----
// "OPSUSRA   JOB10211  OUTPUT    4 Spool Files": jobs go by their job id.

constexpr std::string_view kNoJobs = "No jobs found on JES queue";

bool IsJobStatus(std::string_view s) {
  return s == "INPUT" || s == "HELD" || s == "ACTIVE" || s == "OUTPUT";
}

std::optional<TIdFTPListItem> ReadJes1Line(std::string_view line) {
  Tokens t = Tokenize(line, 4);
  if (t.size() < 3 || !IsJobStatus(t[2].text)) return std::nullopt;
  if (t.size() == 4 && !IsDigits(t[3].text) && !t[3].text.starts_with('-')) return std::nullopt;
  return MakeItem(line, t[1].text, TIdDirItemType::ditFile);
}

bool AcceptsJes1(const ListingInput& listing) {
  std::optional<std::string_view> line = FirstListingLine(listing.lines);
  return line && (TrimRightBlanks(*line) == kNoJobs || ReadJes1Line(*line).has_value());
}

bool IsJes1KnownLine(std::string_view line) {
  return IsBlankLine(line) || TrimRightBlanks(line) == kNoJobs;
}

// ---- JES queue, interface level 2 ----
// "JOBNAME  JOBID    OWNER    STATUS CLASS" over fixed columns, the job id in
// columns 10-17; a line "--------" opens the detail of a single job.

constexpr std::string_view kJobDetailMark = "--------";

bool IsJes2Heading(std::string_view line) {
  Tokens t = Tokenize(line);
  static constexpr std::string_view kHeading[] = {"JOBNAME", "JOBID", "OWNER", "STATUS", "CLASS"};
  if (t.size() != std::size(kHeading)) return false;
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (t[i].text != kHeading[i]) return false;
  }
  return true;
}

bool AcceptsJes2(const ListingInput& listing) {
  std::optional<std::string_view> line = FirstListingLine(listing.lines);
  return line && IsJes2Heading(*line);
}

// The lines after the detail mark describe the one job listed, not further jobs.
ListingReading ReadJes2(const ListingInput& listing) {
  ListingReading reading;
  std::size_t heading = FirstNonBlankLine(listing.lines);
  for (std::size_t i = heading + 1; i < listing.lines.size(); ++i) {
    std::string_view line = listing.lines[i];
    if (TrimBlanks(line) == kJobDetailMark) break;
    std::string_view jobId = TrimBlanks(Columns(line, 10, 17));
    if (!jobId.empty()) {
      reading.items.push_back(MakeItem(line, jobId, TIdDirItemType::ditFile));
    } else if (!IsBlankLine(line)) {
      reading.MarkUnread(i);
    }
  }
  return reading;
}

}  // namespace

const ListingFormat kMvsFormat = {"MVS", AcceptsDataSets, ReadDataSets};
const ListingFormat kMvsPdsFormat = {"MVS:  Partitioned Data Set", AcceptsMembers, ReadMembers};
const ListingFormat kMvsJes1Format = {"MVS:  JES Queue Interface 1", AcceptsJes1,
                                      ReadEveryLine<ReadJes1Line, IsJes1KnownLine>};
const ListingFormat kMvsJes2Format = {"MVS:  JES Queue Interface 2", AcceptsJes2, ReadJes2};
