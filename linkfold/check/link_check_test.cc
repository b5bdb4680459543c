/*
 * Builds small sites on disk and compares what the link check says of them with expected report
 * lines. The larger cases run the whole path: CollectLinkFiles picks the pages, CheckSite resolves
 * their links, and the Format functions turn the result into text. Other cases call
 * SiteTree::Resolve or CheckFileLinks directly, with a page path or text that need not exist on
 * disk. Two cases rewrite the links with RewriteAllLinks first and then check again. Several sites
 * hold names that differ only in case, and others hold symbolic links, so the file system must be
 * case-sensitive and support such links.
 */
#include "linkfold/check/link_check.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/exception.h"
#include "linkfold/all_links/link_rewrite.h"
#include "linkfold/testing/test_folder.h"

namespace {

// Given to both RewriteAllLinks and the check that follows it, so links are rewritten and looked
// up under the same code page.
const CodePage kSingle = CodePage::SingleByte();

// A small site with every kind of good and broken link.
class LinkCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    site_.Write("index.htm",
                "<html><head><link href=\"style.css\" rel=stylesheet></head><body>\r\n"  // 1 good
                "<a href=\"docs/Page.htm\">good</a>\r\n"                                  // 2
                "<a href=\"Docs/Page.htm\">folder in another case</a>\r\n"                // 3
                "<img src=\"img/logo.gif\">\r\n"                                          // 4
                "<a href=\"nothing.htm\">missing</a> <a href='NOTHING.HTM'>\r\n"          // 5
                "<a href=\"http://example.com/X\"><a href=\"mailto:Me@X\"><a href=\"#Top\">"
                "<a href=\"javascript:Go()\"><a href=\"//Cdn/X.JS\"><a href=\"?Q=1\">\r\n"  // 6 not checked
                "<a href=\"/docs/Page.htm?x=1#y\"><a href=\"docs/../docs/./Page.htm\">\r\n"  // 7 good
                "<a href=\"Site%20Map.htm\"><a href=\"Tom&amp;Jerry.htm\"><a href=\"docs/\">\r\n"  // 8 good
                "<img srcset=\"img/Logo.GIF 1x, img/Big.GIF 2x\">\r\n"                     // 9 good, missing
                "</body></html>\r\n");
    // From docs, "../../index.htm" climbs one level too many; ".." stops at the site's folder, so
    // it still reaches index.htm and counts as good. The refresh address is the fourth checked
    // link of this page.
    site_.Write("docs/Page.htm",
                "<a href=\"../index.htm\"><img src=\"../img/Logo.GIF\"><a href=\"../../index.htm\">\n"
                "<meta http-equiv=refresh content=\"0; url=../A.htm\">\n");
    site_.Write("style.css", "body {\n  background: url(img/LOGO.gif)\n}\n@import 'docs/missing.css';\n");
    site_.Write("img/Logo.GIF", "gif");
    site_.Write("Site Map.htm", "<p>map</p>");
    site_.Write("Tom&Jerry.htm", "");
    // Two separate files, and the only name pair of this site. Where case is ignored the second
    // write would hit the first file, leaving 6 files instead of the expected 7 and no pair.
    site_.Write("A.htm", "");
    site_.Write("a.htm", "");
    // If this file were read, the summary would show 8 files, 20 links and 5 missing.
    site_.Write("notes.txt", "<a href=\"Broken.HTM\">");  // not a page
  }

  // Runs the whole check and flattens it to text in a fixed order: broken links, name pairs,
  // summary, then the number of broken links. "S" stands in for the folder, so the expected lines
  // do not depend on where the site lies on disk.
  std::vector<std::string> Lines(bool lowered) {
    const SiteCheck check = CheckSite(site_.Path(), lowered, kSingle);
    std::vector<std::string> lines;
    for (const BrokenLink& link : check.broken) lines.push_back(FormatBrokenLink("S", link));
    for (const NamePair& pair : check.namePairs) lines.push_back(FormatNamePair("S", pair));
    lines.push_back(FormatSummary(check.counts, lowered));
    // Missing and other-case links together: 4 + 3 = 7 as the tree stands, 4 + 10 = 14 lowered.
    // The name pair is not part of it.
    lines.push_back(std::to_string(check.counts.Broken()));
    return lines;
  }

  TestFolder site_;
};

// The order is part of the expectation: style.css comes before docs/Page.htm in the file list,
// because the files of a folder precede those of its subfolders. docs/Page.htm has no line here,
// as its four links all resolve.
TEST_F(LinkCheck, ReportsEachLinkWithoutATargetOfExactlyItsName) {
  EXPECT_EQ(Lines(false), (std::vector<std::string>{
                              "S/index.htm:3: Docs/Page.htm: exists only as docs/Page.htm",
                              "S/index.htm:4: img/logo.gif: exists only as img/Logo.GIF",
                              "S/index.htm:5: nothing.htm: missing",
                              "S/index.htm:5: NOTHING.HTM: missing",
                              "S/index.htm:9: img/Big.GIF: missing",
                              "S/style.css:2: img/LOGO.gif: exists only as img/Logo.GIF",
                              "S/style.css:4: docs/missing.css: missing",
                              "7 files, 19 links checked: 4 missing, 3 in another case",
                              "7",
                          }));
}

TEST_F(LinkCheck, LoweredChecksTheTreeAsItWillStandOnceEveryNameIsLowerCase) {
  EXPECT_EQ(Lines(true), (std::vector<std::string>{
                             "S/index.htm:2: docs/Page.htm: exists only as docs/page.htm",
                             "S/index.htm:3: Docs/Page.htm: exists only as docs/page.htm",
                             "S/index.htm:5: nothing.htm: missing",
                             "S/index.htm:5: NOTHING.HTM: missing",
                             "S/index.htm:7: /docs/Page.htm?x=1#y: exists only as docs/page.htm",
                             "S/index.htm:7: docs/../docs/./Page.htm: exists only as docs/page.htm",
                             "S/index.htm:8: Site%20Map.htm: exists only as site map.htm",
                             "S/index.htm:8: Tom&amp;Jerry.htm: exists only as tom&jerry.htm",
                             "S/index.htm:9: img/Logo.GIF: exists only as img/logo.gif",
                             "S/index.htm:9: img/Big.GIF: missing",
                             "S/style.css:2: img/LOGO.gif: exists only as img/logo.gif",
                             "S/style.css:4: docs/missing.css: missing",
                             "S/docs/Page.htm:1: ../img/Logo.GIF: exists only as img/logo.gif",
                             "S/docs/Page.htm:2: ../A.htm: exists only as a.htm",
                             "S/A.htm and a.htm lower to the same name a.htm",
                             "7 files, 19 links checked: 4 missing, 10 in another case, 1 pair of names that lower alike",
                             "14",
                         }));
}

TEST_F(LinkCheck, AfterTheThoroughRewriteOnlyTrulyMissingTargetsRemainInTheLoweredCheck) {
  for (const Bytes& file : CollectLinkFiles(site_.Path())) {
    const Bytes path = site_ / file;
    // The kind can be dereferenced unchecked because CollectLinkFiles returns only files that
    // LinkFileKindOf names. The old text is read in full before the next line opens the same file
    // and empties it.
    const Bytes rewritten = RewriteAllLinks(ReadBytes(path), *LinkFileKindOf(file), kSingle).text;
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before CheckSite reads it. Binary mode keeps the "\r\n" line ends as they are.
    std::ofstream(path, std::ios::binary) << rewritten;
  }
  const SiteCheck check = CheckSite(site_.Path(), true, kSingle);
  EXPECT_EQ(check.counts.otherCase, 0u);
  EXPECT_EQ(check.counts.missing, 4u);
  EXPECT_EQ(check.counts.namePairs, 1u);
}

TEST_F(LinkCheck, AFolderThatCannotBeReadFails) {
  EXPECT_THROW(CheckSite(site_ / "none", false, kSingle), EInOutError);
}

// Docs and docs exist side by side with different files, so a folder that matches exactly can
// still be the wrong one. For "DOCS/OTHER.HTM" both folders match in another case, but only docs
// holds other.htm, and that is the path to be reported.
TEST(SiteTree, ResolvesLinksAsAServerWould) {
  TestFolder site;
  site.Write("Docs/Guide.htm", "");
  site.Write("docs/other.htm", "");
  site.Write("a b/C&D.htm", "");
  struct Case { const char* page; const char* link; bool inMarkup; bool lowered; const char* expected; };
  // Several rows fix the order of decoding. "&#35;Top" becomes "#Top" before the fragment is
  // looked for, so it is not checked. "Docs%2FGuide.htm" is split at "/" before its escape is
  // decoded, so it is one name that no folder holds. "%47" is "G", so in the lowered tree it
  // counts as a capital although none is written.
  const Case cases[] = {
      {"index.htm", "Docs/Guide.htm", true, false, "fine"},
      {"index.htm", "docs/Guide.htm", true, false, "other Docs/Guide.htm"},  // the other docs has no Guide
      {"index.htm", "docs/other.htm", true, false, "fine"},
      {"index.htm", "DOCS/OTHER.HTM", true, false, "other docs/other.htm"},
      {"Docs/Guide.htm", "../docs/other.htm#x", true, false, "fine"},
      {"Docs/Guide.htm", "/../../Docs/./Guide.htm", true, false, "fine"},
      {"Docs/Guide.htm", "Guide.htm?q", true, false, "fine"},
      {"index.htm", "Docs", true, false, "fine"},
      {"index.htm", "Docs/Guide.htm/", true, false, "fine"},
      {"index.htm", "Docs%2FGuide.htm", true, false, "missing"},  // an escaped "/" is part of a name
      {"index.htm", "Docs/Gu%69de.htm", true, false, "fine"},
      {"index.htm", "a%20b/C&amp;D.htm", true, false, "fine"},
      {"index.htm", "a%20b/C&amp;D.htm", false, false, "missing"},  // no references in a sheet
      {"index.htm", "a b/C&#x26;D.htm", true, false, "fine"},
      {"index.htm", "nothing", true, false, "missing"},
      {"index.htm", "docs/guide.htm", true, true, "fine"},
      {"index.htm", "Docs/Guide.htm", true, true, "other docs/guide.htm"},
      {"index.htm", "docs/%47uide.htm", true, true, "other docs/guide.htm"},  // an escaped capital
      {"index.htm", "a%20b/c&amp;d.htm", true, true, "fine"},
      {"index.htm", "http://x/Docs", true, false, "unchecked"},
      {"index.htm", "#Top", true, false, "unchecked"},
      {"index.htm", "?q=1", true, false, "unchecked"},
      {"index.htm", "&#35;Top", true, false, "unchecked"},
  };
  // The added "/" shows that a folder given with a trailing slash works like one without. The one
  // tree serves plain and lowered rows alike, so the listings it keeps must suit both.
  SiteTree tree(site.Path() + "/");
  for (const Case& c : cases) {
    const auto resolution = tree.Resolve(c.page, c.link, c.inMarkup, c.lowered);
    std::string got = "unchecked";
    // An empty result leaves "unchecked" in place. The real path is added only for the other-case
    // state, the one state that fills it.
    if (resolution) {
      got = resolution->state == LinkState::kFine      ? "fine"
            : resolution->state == LinkState::kMissing ? "missing"
                                                       : "other " + resolution->real;
    }
    EXPECT_EQ(got, c.expected) << c.page << " " << c.link << (c.lowered ? " lowered" : "");
  }
}

// Lowered, every link is resolved in the tree as it will stand: the page's own
// folder lowered too, whatever the case of the folders on the way.
TEST(SiteTree, LoweredResolvesFromThePagesLoweredFolder) {
  TestFolder site;
  for (const char* file : {"Sub/page.htm", "Sub/other.htm", "Sub/Pic.GIF", "Top.htm", "low/x.htm", "Sub/Deep/y.htm"}) {
    site.Write(file, "");
  }
  struct Case { const char* page; const char* link; const char* expected; };
  // "other.htm" in Sub/page.htm is taken from "sub", giving sub/other.htm, which is the lowered
  // path of an existing file. Taken from "Sub" it would give Sub/other.htm and be wrongly
  // reported. A capital in the link itself still counts, so "Deep/y.htm" gives sub/Deep/y.htm and
  // is reported as sub/deep/y.htm.
  const Case cases[] = {
      {"Sub/page.htm", "other.htm", "fine"},               // beside it, in a folder with a capital
      {"Sub/page.htm", "./other.htm", "fine"},
      {"Sub/page.htm", "Other.htm", "other sub/other.htm"},
      {"Sub/page.htm", "pic.gif", "fine"},
      {"Sub/page.htm", "Pic.GIF", "other sub/pic.gif"},
      {"Sub/page.htm", "deep/y.htm", "fine"},
      {"Sub/page.htm", "Deep/y.htm", "other sub/deep/y.htm"},
      {"Sub/page.htm", "../top.htm", "fine"},
      {"Sub/page.htm", "../Top.htm", "other top.htm"},
      {"Sub/page.htm", "../sub/other.htm", "fine"},
      {"Sub/page.htm", "../Sub/other.htm", "other sub/other.htm"},
      {"Sub/page.htm", "../low/x.htm", "fine"},
      {"Sub/page.htm", "nothing.htm", "missing"},
      {"Sub/Deep/y.htm", "../other.htm", "fine"},
      {"Sub/Deep/y.htm", "../../top.htm", "fine"},
      {"Sub/Deep/y.htm", "../../../top.htm", "fine"},   // ".." stops at the folder
      {"Sub/page.htm", "/sub/other.htm", "fine"},
      {"Sub/page.htm", "/Sub/other.htm", "other sub/other.htm"},
      {"low/x.htm", "../sub/page.htm", "fine"},
      {"low/x.htm", "../Sub/page.htm", "other sub/page.htm"},
      {"low/x.htm", "x.htm", "fine"},
      {"top.htm", "sub/other.htm", "fine"},
  };
  SiteTree tree(site.Path());
  for (const Case& c : cases) {
    const auto resolution = tree.Resolve(c.page, c.link, true, true);
    // Ends the test on an empty result, which the next line would otherwise dereference.
    ASSERT_TRUE(resolution) << c.page << " " << c.link;
    const std::string got = resolution->state == LinkState::kFine      ? "fine"
                            : resolution->state == LinkState::kMissing ? "missing"
                                                                       : "other " + resolution->real;
    EXPECT_EQ(got, c.expected) << c.page << " " << c.link;
  }
}

// "..", however it is written, stops at the folder: a file of the same name beside
// the folder is never reached.
TEST(SiteTree, AnEscapedDotDotStaysInsideTheFolder) {
  // Outside.htm lies beside the site's folder, not in it. A link that climbed out would find it
  // and come back as fine, so the expected "missing" proves that it stayed inside.
  TestFolder outer;
  outer.Write("Outside.htm", "");
  outer.Write("site/index.htm", "");
  outer.Write("site/Sub/page.htm", "");
  struct Case { const char* page; const char* link; bool inMarkup; };
  // "%2e" and "&#46;" both stand for ".", in either case of the hex digit and also mixed with a
  // plain dot. A test for ".." made before decoding would let these through as ordinary names. The
  // "%2e." row is outside markup, where percent escapes are still decoded.
  const Case cases[] = {
      {"index.htm", "%2e%2e/Outside.htm", true},
      {"index.htm", "%2E%2E/Outside.htm", true},
      {"index.htm", ".%2e/Outside.htm", true},
      {"index.htm", "%2e./Outside.htm", false},
      {"index.htm", "&#46;&#46;/Outside.htm", true},
      {"index.htm", "/%2e%2e/Outside.htm", true},
      {"Sub/page.htm", "%2e%2e/%2E%2E/Outside.htm", true},
      {"Sub/page.htm", "../../Outside.htm", true},
  };
  SiteTree tree(outer / "site");
  for (const Case& c : cases) {
    for (bool lowered : {false, true}) {
      const auto resolution = tree.Resolve(c.page, c.link, c.inMarkup, lowered);
      ASSERT_TRUE(resolution) << c.link;
      EXPECT_EQ(resolution->state, LinkState::kMissing) << c.page << " " << c.link;
      // The path keeps the capital of the link as written, in the lowered run too, and has lost
      // each "..".
      EXPECT_EQ(resolution->path, "Outside.htm") << c.page << " " << c.link;
    }
  }
}

TEST(SiteTree, LinksToAnotherHostAreNotChecked) {
  TestFolder site;
  // The folder is named like the host in the links below. A link to that host mistaken for a path
  // in the site could then find this file and return a result, where none is expected.
  site.Write("Example.COM/Page.HTM", "");
  SiteTree tree(site.Path());
  for (const char* link : {"/\\Example.COM/Page.HTM", "\\\\Example.COM/Page.HTM", "ht\ttp://Example.COM/P.HTM",
                           "/\n/Example.COM/Page.HTM"}) {
    EXPECT_FALSE(tree.Resolve("index.htm", link, true, false)) << link;
  }
  const auto tab = tree.Resolve("index.htm", "Example.COM/Pa\tge.HTM", true, false);
  ASSERT_TRUE(tab);
  EXPECT_EQ(tab->state, LinkState::kFine);  // the tab dropped, as a browser drops it
}

TEST(CheckFileLinks, AQuoteInACommentOrTextHidesNoLink) {
  TestFolder site;
  // The site is empty, so each checked link is missing and the broken list shows exactly which
  // links the scan found.
  SiteTree tree(site.Path());
  SiteCheck check;
  // If the apostrophe in "don't" or "it's" opened a quoted string, the links after it would be
  // swallowed. The text is passed in directly; no index.htm exists on disk.
  CheckFileLinks(tree, "index.htm", "<!-- don't forget --><a href=\"A4.HTM\">\n<p>it's here</p><a href=B.HTM>",
                 false, kSingle, check);
  std::vector<std::string> lines;
  for (const BrokenLink& link : check.broken) lines.push_back(FormatBrokenLink("S", link));
  EXPECT_EQ(lines, (std::vector<std::string>{"S/index.htm:1: A4.HTM: missing", "S/index.htm:2: B.HTM: missing"}));
}

TEST(CheckFileLinks, CountsLinesAcrossTagsStyleBlocksAndLineEnds) {
  TestFolder site;
  SiteTree tree(site.Path());
  SiteCheck check;
  CheckFileLinks(tree, "Sub/Page.htm",
                 "<a href=A.htm>\r\n<style>\r\np { background: url(B.gif) }\n\n"
                 "@import 'C.css';</style>\n<img\nsrc=D.gif>",
                 false, kSingle, check);
  // Goes into the same result, which the calls add to. A name that is neither page nor sheet must
  // leave it untouched: files stays 1 and E.htm is not among the broken links.
  CheckFileLinks(tree, "Sub/Page.txt", "<a href=E.htm>", false, kSingle, check);  // not a page
  std::vector<std::string> lines;
  for (const BrokenLink& link : check.broken) lines.push_back(FormatBrokenLink(site.Path(), link));
  const std::string s = site.Path();
  EXPECT_EQ(lines, (std::vector<std::string>{s + "/Sub/Page.htm:1: A.htm: missing", s + "/Sub/Page.htm:3: B.gif: missing",
                                             s + "/Sub/Page.htm:5: C.css: missing", s + "/Sub/Page.htm:7: D.gif: missing"}));
  EXPECT_EQ(check.counts.files, 1u);
  EXPECT_EQ(check.counts.Broken(), 4u);
}

// The three spellings of b.htm give two pairs, not three, because later names pair with the first
// in name order, B.htm. Sub/X and sub/x are no pair, as they lie in different folders, but the
// folder sub/Y and the file sub/y are one.
TEST(NamePairs, EveryNameThatLowersLikeAnEarlierOneInItsFolder) {
  TestFolder site;
  site.Write("B.htm", "");
  site.Write("b.HTM", "");
  site.Write("b.htm", "");
  site.Write("Sub/X", "");
  site.Write("sub/x", "");
  site.Write("sub/Y/z", "");
  site.Write("sub/y", "");
  std::vector<std::string> lines;
  for (const NamePair& pair : FindNamePairs(site.Path())) lines.push_back(FormatNamePair("S", pair));
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "S/B.htm and b.HTM lower to the same name b.htm",
                       "S/B.htm and b.htm lower to the same name b.htm",
                       "S/Sub and sub lower to the same name sub",
                       "S/sub/Y and y lower to the same name y",
                   }));
}

TEST(CollectLinkFiles, PagesAndSheetsInAnyCaseEachUnderItsOwnFolder) {
  TestFolder site;
  site.Write("a.HTM", "");
  site.Write("Real/b.xhtml", "");
  site.Write("Real/c.Css", "");
  site.Write("Real/d.txt", "");
  site.Write("Real/e.htm.bak", "");
  site.MakeFolder("Real/f.htm");  // a folder is no page
  // Relative link targets are taken from the folder that holds the link. Alias sorts before Real,
  // yet the files must be listed under Real, the folder's own name.
  std::filesystem::create_directory_symlink("Real", site / "Alias");
  // Leads from Real back to the site's folder, a cycle. The walk ends only because each real
  // folder is read once; otherwise it would go on through Real/Up/Real/Up.
  std::filesystem::create_directory_symlink("..", site / "Real/Up");
  EXPECT_EQ(CollectLinkFiles(site.Path()), (std::vector<Bytes>{"a.HTM", "Real/b.xhtml", "Real/c.Css"}));
}

// A site with a private page linked in from outside and a folder that leads out.
class SiteWithLinksOut : public ::testing::Test {
 protected:
  void SetUp() override {
    outer_.Write("secret.htm", "<a href=\"Private.HTM\">");
    outer_.Write("elsewhere/E.htm", "");
    outer_.Write("site/index.htm", "");
    outer_.Write("site/Real/b.htm", "");
    // The first argument is the target, as seen from the link's own folder: "../secret.htm" from
    // site is the file beside the site. The site folder must exist by now, which is why the pages
    // are written first. The four links cover a file and a folder, each leading outside and
    // inside.
    std::filesystem::create_symlink("../secret.htm", outer_ / "site/notes.htm");
    std::filesystem::create_symlink("Real/b.htm", outer_ / "site/alias.htm");
    std::filesystem::create_directory_symlink("../elsewhere", outer_ / "site/shared");
    std::filesystem::create_directory_symlink("Real", outer_ / "site/Inside");
  }

  // Returns the notices followed by the files. The call in the loop header runs to its end before
  // the first pass of the body, so all notices are in the list before any file name.
  std::vector<std::string> Collect(LinkRule rule) {
    std::vector<std::string> seen;
    for (const Bytes& file : CollectLinkFiles(outer_ / "site", rule, [&](const SiteLink& link) {
           seen.push_back(link.toFolder ? FormatOutsideLink("S", link) : "S/" + link.path + " is a link");
         })) {
      seen.push_back(file);
    }
    return seen;
  }

  TestFolder outer_;
};

TEST_F(SiteWithLinksOut, TheRunsThatWriteTakeNoLinkedFileAndEnterNoFolderOutside) {
  // The notice gives the target with links resolved. The test folder's own path may pass through a
  // link, so the expected path must be resolved in the same way to match.
  const std::string elsewhere = std::filesystem::canonical(outer_ / "elsewhere").string();
  // alias.htm is set apart although its target lies inside the site: for files, being a link is
  // enough. Inside leads to a folder within the site, so it causes no notice, and its page appears
  // once, as Real/b.htm.
  EXPECT_EQ(Collect(LinkRule::kStayInside),
            (std::vector<std::string>{"S/alias.htm is a link", "S/notes.htm is a link",
                                      "S/shared: a link to " + elsewhere + ", outside the folder",
                                      "index.htm", "Real/b.htm"}));
}

TEST_F(SiteWithLinksOut, TheCheckFollowsEveryLinkAndNamesTheFoldersOutside) {
  const std::string elsewhere = std::filesystem::canonical(outer_ / "elsewhere").string();
  // Linked files are now taken without a notice; only the folder outside is named, and its page is
  // listed under the link's name, shared/E.htm.
  EXPECT_EQ(Collect(LinkRule::kFollow),
            (std::vector<std::string>{"S/shared: a link to " + elsewhere + ", outside the folder",
                                      "alias.htm", "index.htm", "notes.htm", "Real/b.htm", "shared/E.htm"}));
  const SiteCheck check = CheckSite(outer_ / "site", false, kSingle);
  ASSERT_EQ(check.broken.size(), 1u);
  // The text comes from secret.htm, but the link is resolved from and reported under notes.htm,
  // the name by which the site shows it.
  EXPECT_EQ(FormatBrokenLink("S", check.broken[0]), "S/notes.htm:1: Private.HTM: missing");
}

// The project's sample site: found from this source file's path (relative to the
// folder the compiler ran in, which is where the test runs), else above the
// current folder.
std::filesystem::path SampleSite() {
  namespace fs = std::filesystem;
  // Two steps up from this source file's folder path lead to linkfold, whose testdata folder holds
  // the sample. A relative __FILE__ is completed from the current folder.
  const fs::path beside = fs::absolute(fs::path(__FILE__).parent_path().parent_path() / "testdata" / "sample-site");
  if (fs::is_directory(beside)) return beside;
  for (fs::path up = fs::current_path(); !up.empty(); up = up.parent_path()) {
    if (fs::is_directory(up / "testdata" / "sample-site")) return up / "testdata" / "sample-site";
    // The parent of the root is the root itself, so the path never becomes empty on the way up
    // from an absolute path; without this line the loop would not end.
    if (up == up.parent_path()) break;
  }
  // Returned though it does not exist, so that the caller's assertion fails and prints the path
  // that was expected.
  return beside;
}

TEST(SampleSite, AfterTheThoroughRewriteTheLoweredCheckFindsOnlyItsNamePairs) {
  ASSERT_TRUE(std::filesystem::is_directory(SampleSite())) << SampleSite();
  TestFolder copy;
  // Works on a copy, because the rewrite below overwrites files and the sample is checked again,
  // unchanged, at the end. Symbolic links are copied as links, not as the files or folders they
  // lead to.
  std::filesystem::copy(SampleSite(), copy.Path(),
                        std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks);
  const std::vector<Bytes> files = CollectLinkFiles(copy.Path());
  EXPECT_EQ(files.size(), 11u);
  for (const Bytes& file : files) {
    const Bytes path = copy / file;
    const Bytes rewritten = RewriteAllLinks(ReadBytes(path), *LinkFileKindOf(file), kSingle).text;
    std::ofstream(path, std::ios::binary) << rewritten;
  }
  const SiteCheck check = CheckSite(copy.Path(), true, kSingle);
  // Adds one failure for each link still broken and goes on, so a failing run lists them all.
  for (const BrokenLink& link : check.broken) ADD_FAILURE() << FormatBrokenLink("", link);
  std::vector<std::string> pairs;
  for (const NamePair& pair : check.namePairs) pairs.push_back(FormatNamePair("", pair));
  // The pairs come in the order of their second names: Readme.TXT, a.htm, archive, as capitals
  // sort before small letters. With an empty folder name the lines begin without a "/".
  EXPECT_EQ(pairs, (std::vector<std::string>{
                       "README.txt and Readme.TXT lower to the same name readme.txt",
                       "A.htm and a.htm lower to the same name a.htm",
                       "ARCHIVE and archive lower to the same name archive",
                   }));
  // Guards against passing for the wrong reason: a check that found hardly any links would report
  // nothing broken either.
  EXPECT_GT(check.counts.links, 15u);
  // Before the rewrite the same check finds the capitals.
  EXPECT_GT(CheckSite(SampleSite(), true, kSingle).counts.otherCase, 10u);
  // As it stands the sample has no broken link, so the other-case links counted just above come
  // from the lowering alone.
  EXPECT_EQ(CheckSite(SampleSite(), false, kSingle).counts.Broken(), 0u);
}

}  // namespace
