// The folder plan on its own, and the walk over a transport other than FTP.
#include "namefold/walk_plan.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "namefold/testing/recorded_lines.h"
#include "namefold/walk.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// A step as the tests write it: "kind name -> lower" ("-" for none, nothing when no
// rename is planned).
std::string Describe(const PlannedStep& step) {
  // Indexed by the number behind step.kind, so the words must stay in the order in which
  // PlannedStep::Kind declares its values; a kind added in the middle needs its word in the same
  // place.
  static const char* const kKinds[] = {"excluded", "unsafe", "file", "folder"};
  std::string text = std::string(kKinds[static_cast<int>(step.kind)]) + " " + step.name;
  // The arrow appears when rename is set, and "-" then means a rename was wanted but its
  // lower-case name was taken. So "folder docs2" has nothing to lower, while "folder Img -> -"
  // lost its name to another entry.
  if (step.rename) text += " -> " + (step.lower ? *step.lower : Bytes("-"));
  return text;
}

// Runs PlanFolder on a listing made up in memory, with no transport. mayRename is passed on as
// given, so a case can act as a listing not read whole without building one.
std::vector<std::string> Plan(std::vector<ListedEntry> entries, const WalkOptions& options,
                              bool mayRename = true) {
  FolderPlan plan = PlanFolder("/top", "top", {{std::move(entries), 0, ""}, mayRename}, options);
  std::vector<std::string> steps;
  for (const PlannedStep& step : plan.steps) steps.push_back(Describe(step));
  return steps;
}

ListedEntry File(const char* name) { return {name, false}; }
ListedEntry Dir(const char* name) { return {name, true}; }

// Rows give entries in listing order and the steps expected from them, so a wrong order fails as
// well as a wrong decision. In the second row B.htm claims b.htm first, which leaves B.HTM without
// a name, and the listed c.htm blocks C.htm.
TEST(PlanFolder, DecidesEveryEntryOnceInListingOrder) {
  WalkOptions directories;
  directories.directories = true;
  WalkOptions excluding;
  // The patterns start with "top/" because Plan gives the folder that relative path, and entries
  // are matched by it rather than by their bare names.
  excluding.excludes = {"top/Skip*", "top/low"};
  struct Case {
    const char* what;
    std::vector<ListedEntry> entries;
    WalkOptions options;
    bool mayRename;
    std::vector<std::string> steps;
  } cases[] = {
      {"dot folders and files without a capital are passed by",
       {Dir("."), Dir(".."), File("low.htm"), File("."), Dir("sub"), File("Up.HTM")},
       {}, true, {"folder sub", "file Up.HTM -> up.htm"}},
      {"a listed name, or one claimed before, is taken",
       {File("A.htm"), File("a.htm"), File("B.htm"), File("B.HTM"), File("c.htm"), File("C.htm")},
       {}, true, {"file A.htm -> -", "file B.htm -> b.htm", "file B.HTM -> -",
                  "file C.htm -> -"}},
      {"folders with a capital are lowered when asked, against the same names",
       {Dir("Img"), Dir("docs2"), File("Docs"), Dir("DOCS"), File("img")},
       directories, true,
       {"folder Img -> -", "folder docs2", "file Docs -> docs", "folder DOCS -> -"}},
      {"excluded before anything else; names with a slash told",
       {File("Skip.htm"), Dir("SkipDir"), File("low"), File("a/B.htm"), Dir("x/Y")},
       excluding, true,
       {"excluded Skip.htm", "excluded SkipDir", "excluded low", "unsafe a/B.htm",
        "unsafe x/Y"}},
      {"a listing not read whole renames nothing, but is still walked and told of",
       {File("A.htm"), Dir("Sub"), File("a/B")}, directories, false,
       {"folder Sub", "unsafe a/B"}},
  };
  // The row's text is added to a failure, since the line number alone is the same for all rows.
  for (const Case& c : cases) {
    EXPECT_THAT(Plan(c.entries, c.options, c.mayRename), ElementsAreArray(c.steps)) << c.what;
  }
}

// A tree in memory, as a transport other than FTP would show it; every call kept.
class MemoryTransport : public WalkTransport {
 public:
  // List looks a path up with operator[], so a path the walk builds differently from these keys
  // shows up as an empty folder and not as an error.
  std::map<Bytes, std::vector<ListedEntry>> folders;  // by path as the walk builds it
  // Compared by bare name in whichever folder is current. A name here need not be in a listing,
  // which is how a test gets past the plan and has the rename stopped by the question to the
  // server.
  std::vector<Bytes> taken;                            // names the server says are taken
  // In the order made, so tests can check what happens right before a rename.
  std::vector<std::string> calls;

  void ChangeTo(const Bytes& path) override {
    current_ = path;
    calls.push_back("cd " + path);
  }
  FolderListing List() override {
    calls.push_back("list");
    return {folders[current_], 0, ""};
  }
  // Cuts the last part off the current path: "/s/Sub" becomes "/s", and "/s" becomes the empty
  // string once the walk leaves its top.
  Bytes ChangeUp() override {
    current_ = current_.substr(0, current_.rfind('/'));
    calls.push_back("up");
    return "";
  }
  // With true, the executors put their questions before renaming, and those questions land in
  // calls.
  bool CanAskNames() const override { return true; }
  NameAnswer AskName(const Bytes& name) override {
    calls.push_back("ask " + name);
    for (const Bytes& t : taken) {
      if (t == name) return NameAnswer::kTaken;
    }
    return NameAnswer::kFree;
  }
  // Goes through AskName, so a group of questions is recorded as one "ask" per name and reads the
  // same in calls as single ones.
  std::vector<NameAnswer> AskNames(const std::vector<Bytes>& names) override {
    std::vector<NameAnswer> answers;
    for (const Bytes& name : names) answers.push_back(AskName(name));
    return answers;
  }
  // Records the call but leaves folders as they were; listing the folder again would still show
  // the old name.
  void Rename(const Bytes& from, const Bytes& to) override {
    calls.push_back("rename " + from + " " + to);
  }
  // Records the batch as a single call with its size, then reports checking and renamed for one
  // index after the other, in order, as if no rename were refused.
  void RenameBatch(const std::vector<std::pair<Bytes, Bytes>>& renames,
                   const std::function<void(std::size_t)>& checking,
                   const std::function<void(std::size_t)>& renamed) override {
    calls.push_back("batch of " + std::to_string(renames.size()));
    for (std::size_t i = 0; i < renames.size(); ++i) {
      checking(i);
      renamed(i);
    }
  }

 private:
  Bytes current_;
};

// A top folder whose subfolder is listed before its files, so the two ways of walking give
// different call orders. b.htm is taken on the server but absent from the listing: the plan finds
// it free, and asking is what saves it.
class WalkOverTransport : public ::testing::Test {
 protected:
  WalkOverTransport() {
    transport.folders["/s"] = {Dir("Sub"), File("A.htm"), File("B.htm")};
    transport.folders["/s/Sub"] = {File("C.htm")};
    transport.taken = {"b.htm"};
  }
  WalkTally Walk(const WalkOptions& options) {
    return WalkDirectory(transport, console, "/s", notes, options);
  }
  MemoryTransport transport;
  RecordedLines console;
  RecordedLines notes;
};

// Sub comes first in the listing, so it is walked to its end before A.htm is touched. "ask b.htm"
// has no rename after it, which gives two renames (C.htm, A.htm) and one skip.
TEST_F(WalkOverTransport, OneByOneAsksRightBeforeEachRename) {
  const WalkTally tally = Walk({});
  EXPECT_THAT(transport.calls,
              ElementsAre("cd /s", "list", "cd /s/Sub", "list", "ask c.htm", "rename C.htm c.htm",
                          "up", "ask a.htm", "rename A.htm a.htm", "ask b.htm", "up"));
  EXPECT_THAT(console.lines, ElementsAre("Entering...Sub", "Changing file name:C.htm",
                                         "Current Dir", "Exiting....Sub",
                                         "Changing file name:A.htm", "Skipping file name:B.htm",
                                         "Current Dir"));
  EXPECT_EQ(tally.renames, 2u);
  EXPECT_EQ(tally.skipped, 1u);
  EXPECT_THAT(notes.lines, IsEmpty());
}

// Both files of /s are asked about before anything is renamed; b.htm is taken, so the batch holds
// one rename. Sub is entered after that, although it is listed first.
TEST_F(WalkOverTransport, PipelinedRenamesAFoldersFilesTogetherBeforeItsSubfolders) {
  WalkOptions options;
  options.pipeline = true;
  Walk(options);
  EXPECT_THAT(transport.calls,
              ElementsAre("cd /s", "list", "ask a.htm", "ask b.htm", "batch of 1", "cd /s/Sub",
                          "list", "ask c.htm", "batch of 1", "up", "up"));
}

// Covers both settings of pipeline, looking for single and batched renames alike. The tally still
// counts two, the renames that would be made, because b.htm is found taken by asking.
TEST_F(WalkOverTransport, TheDryRunAsksButRenamesNothing) {
  for (bool pipeline : {false, true}) {
    WalkOptions options;
    options.dryRun = true;
    options.pipeline = pipeline;
    // The transport is shared by both passes, so the calls of the first must not be searched again
    // in the second.
    transport.calls.clear();
    const WalkTally tally = Walk(options);
    for (const std::string& call : transport.calls) {
      EXPECT_EQ(call.find("rename"), std::string::npos) << call;
      EXPECT_EQ(call.find("batch"), std::string::npos) << call;
    }
    EXPECT_EQ(tally.renames, 2u);
  }
}

}  // namespace
