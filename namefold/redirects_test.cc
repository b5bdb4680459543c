// The redirect rules written from a rename log: which old addresses get one and where
// to, and how each format escapes names.
#include "namefold/redirects.h"

#include <gtest/gtest.h>

namespace {

// A version 2 header: five fields split by TABs, of which the parser reads the version and the
// host. Put in again between log lines, it starts a new run on the same host, whose line numbers
// begin at 1 again.
constexpr char kHeader[] = "#namefold-log\t2\tftp.example.org\tweb\t2026-12-15T12:00:00Z\n";

// The lines go through the real parser, so names in them are written as log fields ("%20" is a
// space), and an old and a new name may differ only in ASCII case; anything else throws
// ERenameLogError.
RedirectRules Rules(const Bytes& logLines, RedirectFormat format = RedirectFormat::kApache,
                    std::string_view webRoot = "/") {
  return WriteRedirects(ParseRenameLog(kHeader + logLines, "log"), webRoot, format);
}

// The input is raw bytes, so a "%" in a name is itself encoded: "/100%.htm" gives "/100%25.htm".
// UTF-8 is encoded byte by byte, C3 BC becoming "%C3%BC".
TEST(PercentEncodePathTest, EncodesAsBrowsersSend) {
  const struct {
    Bytes path, encoded;
  } cases[] = {
      {"/img/logo.gif", "/img/logo.gif"},
      {"/site map.htm", "/site%20map.htm"},
      {"/100%.htm", "/100%25.htm"},
      {"/a#b?c.htm", "/a%23b%3Fc.htm"},
      {"/\xC3\xBC.htm", "/%C3%BC.htm"},
      {"/a\"b<c>d`e{f}g|h\\i^j[k]l.htm", "/a%22b%3Cc%3Ed%60e%7Bf%7Dg%7Ch%5Ci%5Ej%5Bk%5Dl.htm"},
      {"/$x;y'z\x7F\t.htm", "/%24x%3By%27z%7F%09.htm"},
      {"/a-b_c~d!e*f(g)h+i,j=k:l@m&n.htm", "/a-b_c~d!e*f(g)h+i,j=k:l@m&n.htm"},
  };
  for (const auto& c : cases) EXPECT_EQ(PercentEncodePath(c.path), c.encoded) << c.path;
}

// The patterns carry no leading slash, since Apache matches rules in an .htaccess without it. NE
// appears only when the target holds a "%", which Apache would otherwise escape a second time.
TEST(RedirectsTest, ApacheEscapesPatternsAndTargets) {
  // The literals are split after \x9C because the B and E that follow are hex digits and would be
  // read as part of the escape. These two bytes stay the same in the new name: only ASCII letters
  // change case.
  const struct {
    Bytes oldName, newName, rule;
  } cases[] = {
      {"Logo.GIF", "logo.gif", "RewriteRule ^Img/Logo\\.GIF$ /img/logo.gif [R=301,L]"},
      {"Site%20Map.HTM", "site%20map.htm",
       "RewriteRule ^Img/Site\\x20Map\\.HTM$ /img/site\\%20map.htm [R=301,NE,L]"},
      {"100%25.HTM", "100%25.htm", "RewriteRule ^Img/100\\x25\\.HTM$ /img/100\\%25.htm [R=301,NE,L]"},
      {"A#B?C.HTM", "a#b?c.htm",
       "RewriteRule ^Img/A\\x23B\\?C\\.HTM$ /img/a\\%23b\\%3Fc.htm [R=301,NE,L]"},
      {"\xC3\x9C" "BER.HTM", "\xC3\x9C" "ber.htm",
       "RewriteRule ^Img/\\xC3\\x9CBER\\.HTM$ /img/\\%C3\\%9Cber.htm [R=301,NE,L]"},
      {"X$1(A)[B]{C}^|+*.HTM", "x$1(a)[b]{c}^|+*.htm",
       "RewriteRule ^Img/X\\$1\\(A\\)\\[B\\]\\{C\\}\\^\\|\\+\\*\\.HTM$ "
       "/img/x\\%241(a)\\%5Bb\\%5D\\%7Bc\\%7D\\%5E\\%7C+*.htm [R=301,NE,L]"},
      {"Q\"'\\.HTM", "q\"'\\.htm",
       "RewriteRule ^Img/Q\\x22\\x27\\\\\\.HTM$ /img/q\\%22\\%27\\%5C.htm [R=301,NE,L]"},
  };
  for (const auto& c : cases) {
    // The folder is renamed after its file, so the pattern shows /Img and the target /img. "//Img"
    // names the same folder as "/Img", as repeated slashes are read as one.
    const Bytes log = "intended\t1\t//Img\t" + c.oldName + "\t" + c.newName +
                      "\nconfirmed\t1\nintended\t2\t/\tImg\timg\tdirectory\nconfirmed\t2\n";
    const RedirectRules rules = Rules(log);
    // The first line ends at index 16, so a search from 20 finds the end of the second line. That
    // keeps the opening line and the file's rule and drops the folder's two lines.
    EXPECT_EQ(rules.text.substr(0, rules.text.find('\n', 20) + 1),
              "RewriteEngine On\n" + c.rule + "\n")
        << c.oldName;
  }
}

// Only the quote and the backslash get a backslash inside a quoted location; the bytes of a
// non-ASCII name need the quotes but stay raw. The folder is not renamed here, so both addresses
// keep /Img. Unlike in Apache's targets, "%" stands without a backslash.
TEST(RedirectsTest, NginxQuotesLocationsThatNeedIt) {
  const struct {
    Bytes oldName, newName, rule;
  } cases[] = {
      {"Logo.GIF", "logo.gif", "location = /Img/Logo.GIF { return 301 /Img/logo.gif; }"},
      {"Site%20Map.HTM", "site%20map.htm",
       "location = \"/Img/Site Map.HTM\" { return 301 /Img/site%20map.htm; }"},
      {"A;B{C}#$D.HTM", "a;b{c}#$d.htm",
       "location = \"/Img/A;B{C}#$D.HTM\" { return 301 /Img/a%3Bb%7Bc%7D%23%24d.htm; }"},
      {"Q\"\\.HTM", "q\"\\.htm", "location = \"/Img/Q\\\"\\\\.HTM\" { return 301 /Img/q%22%5C.htm; }"},
      {"\xC3\x9C.HTM", "\xC3\x9C.htm", "location = \"/Img/\xC3\x9C.HTM\" { return 301 /Img/%C3%9C.htm; }"},
  };
  for (const auto& c : cases) {
    const RedirectRules rules = Rules("intended\t1\t//Img\t" + c.oldName + "\t" + c.newName +
                                      "\nconfirmed\t1\n", RedirectFormat::kNginx);
    EXPECT_EQ(rules.text, c.rule + "\n") << c.oldName;
  }
}

// A --directories run: files inside a renamed folder go straight to their own new
// names; the folders follow, the deepest first.
TEST(RedirectsTest, FilesFirstThenFoldersDeepestFirst) {
  // Each line names its folder as it was called at that moment, so Icons is still found under Img.
  // Rename 5 has no confirmed line and must only be counted.
  const Bytes log =
      "intended\t1\t//Img/Icons\tHome.GIF\thome.gif\nconfirmed\t1\n"
      "intended\t2\t//Img\tIcons\ticons\tdirectory\nconfirmed\t2\n"
      "intended\t3\t//Img\tLogo.GIF\tlogo.gif\nconfirmed\t3\n"
      "intended\t4\t/\tImg\timg\tdirectory\nconfirmed\t4\n"
      "intended\t5\t/\tTop.GIF\ttop.gif\n";
  const RedirectRules apache = Rules(log);
  // Home.GIF goes to /img/icons/home.gif although its own line changed only its last name: the new
  // path is built from the final names of its parents. {2} skips the names Img and Icons, and %1
  // is what follows them: /Img/Icons/a%20b.gif leads to /img/icons/a%20b.gif.
  EXPECT_EQ(apache.text,
            "RewriteEngine On\n"
            "RewriteRule ^Img/Icons/Home\\.GIF$ /img/icons/home.gif [R=301,L]\n"
            "RewriteRule ^Img/Logo\\.GIF$ /img/logo.gif [R=301,L]\n"
            "RewriteCond %{THE_REQUEST} ^\\S+\\s(?:/[^/?\\s]*){2}(/[^?\\s]*)?\n"
            "RewriteRule ^Img/Icons(/.*)?$ /img/icons%1 [R=301,NE,L]\n"
            "RewriteCond %{THE_REQUEST} ^\\S+\\s(?:/[^/?\\s]*){1}(/[^?\\s]*)?\n"
            "RewriteRule ^Img(/.*)?$ /img%1 [R=301,NE,L]\n");
  // Two files and two folders; the RewriteCond lines are not counted as rules.
  EXPECT_EQ(apache.rules, 4u);
  EXPECT_EQ(apache.unconfirmed, 1u);
  EXPECT_EQ(apache.outside, 0u);
  // A folder needs two locations, one for what lies below it and one for its address without the
  // slash. $request_uri already holds the query, so $1 carries it along; the exact location has to
  // add it with $is_args$args.
  EXPECT_EQ(Rules(log, RedirectFormat::kNginx).text,
            "location = /Img/Icons/Home.GIF { return 301 /img/icons/home.gif; }\n"
            "location = /Img/Logo.GIF { return 301 /img/logo.gif; }\n"
            "location ^~ /Img/Icons/ {\n"
            "    if ($request_uri ~ \"^(?:/[^/?]*){2}(.*)$\") { return 301 /img/icons$1; }\n"
            "}\n"
            "location = /Img/Icons { return 301 /img/icons$is_args$args; }\n"
            "location ^~ /Img/ {\n"
            "    if ($request_uri ~ \"^(?:/[^/?]*){1}(.*)$\") { return 301 /img$1; }\n"
            "}\n"
            "location = /Img { return 301 /img$is_args$args; }\n");
}

// Runs appended to one log compose: a rename taken back needs no rule, one made again
// has one, and a name renamed in two runs keeps its first old name.
TEST(RedirectsTest, RunsComposeInOrder) {
  // A.HTM is lowered, restored and lowered again; B.HTM is only lowered and restored. The tree
  // keeps one node for each throughout, so the name before the first rename is still known at the
  // end.
  const Bytes log =
      "intended\t1\t//Img\tLogo.GIF\tlogo.gif\nconfirmed\t1\n"
      "intended\t2\t/\tA.HTM\ta.htm\nconfirmed\t2\n"
      "intended\t3\t/\tB.HTM\tb.htm\nconfirmed\t3\n" + Bytes(kHeader) +  // --undo
      "intended\t1\t/\tb.htm\tB.HTM\nconfirmed\t1\n"
      "intended\t2\t/\ta.htm\tA.HTM\nconfirmed\t2\n" + Bytes(kHeader) +  // again
      "intended\t1\t/\tA.HTM\ta.htm\nconfirmed\t1\n" + Bytes(kHeader) +  // --directories
      "intended\t1\t/\tImg\timg\tdirectory\nconfirmed\t1\n";
  EXPECT_EQ(Rules(log, RedirectFormat::kNginx).text,
            "location = /A.HTM { return 301 /a.htm; }\n"
            "location = /Img/Logo.GIF { return 301 /img/logo.gif; }\n"
            "location ^~ /Img/ {\n"
            "    if ($request_uri ~ \"^(?:/[^/?]*){1}(.*)$\") { return 301 /img$1; }\n"
            "}\n"
            "location = /Img { return 301 /img$is_args$args; }\n");
}

// A --directories run taken back by --undo (newest first: the folder, then its
// files by the folder's old path) leaves nothing to redirect.
TEST(RedirectsTest, ARunTakenBackNeedsNoRule) {
  // The undo of Logo.GIF names its folder //Img, which works because the line before it has
  // already given the folder that name back in the tree.
  const Bytes log =
      "intended\t1\t//Img\tLogo.GIF\tlogo.gif\nconfirmed\t1\n"
      "intended\t2\t/\tImg\timg\tdirectory\nconfirmed\t2\n" + Bytes(kHeader) +
      "intended\t1\t/\timg\tImg\tdirectory\nconfirmed\t1\n"
      "intended\t2\t//Img\tlogo.gif\tLogo.GIF\nconfirmed\t2\n";
  // The nginx format is used because it writes nothing at all without moves, while Apache's text
  // would still hold its opening line.
  const RedirectRules rules = Rules(log, RedirectFormat::kNginx);
  EXPECT_EQ(rules.text, "");
  EXPECT_EQ(rules.rules, 0u);
}

// A name lowered, its file replaced by a new upload under the old name and lowered
// again: one rule for the old address.
TEST(RedirectsTest, OneRulePerOldAddress) {
  // The second A.HTM is a new node, and its rename pushes the first one out of the name a.htm.
  // Both nodes moved from /A.HTM to /a.htm, and only one may give a rule, since nginx refuses two
  // equal locations.
  const Bytes log = "intended\t1\t/\tA.HTM\ta.htm\nconfirmed\t1\n" + Bytes(kHeader) +
                    "intended\t1\t/\tA.HTM\ta.htm\nconfirmed\t1\n";
  const RedirectRules rules = Rules(log, RedirectFormat::kNginx);
  EXPECT_EQ(rules.text, "location = /A.HTM { return 301 /a.htm; }\n");
  EXPECT_EQ(rules.rules, 1u);
}

TEST(RedirectsTest, AddressesAreTakenFromTheWebRoot) {
  // /public_html_old begins with the root's name, but the next byte is "_" and not "/", so it lies
  // outside. With Notes.TXT and Public that makes three entries left out.
  const Bytes log =
      "intended\t1\t/public_html/Img\tLogo.GIF\tlogo.gif\nconfirmed\t1\n"
      "intended\t2\t//public_html\tImg\timg\tdirectory\nconfirmed\t2\n"
      "intended\t3\t/\tNotes.TXT\tnotes.txt\nconfirmed\t3\n"
      "intended\t4\t/public_html_old\tA.HTM\ta.htm\nconfirmed\t4\n"
      "intended\t5\t/\tPublic\tpublic\tdirectory\nconfirmed\t5\n";
  // All three spellings come down to the root "/public_html". The root is cut off before the names
  // are counted, hence {1} for /Img.
  for (const std::string_view root : {"/public_html", "//public_html/", "public_html"}) {
    const RedirectRules rules = Rules(log, RedirectFormat::kNginx, root);
    EXPECT_EQ(rules.text,
              "location = /Img/Logo.GIF { return 301 /img/logo.gif; }\n"
              "location ^~ /Img/ {\n"
              "    if ($request_uri ~ \"^(?:/[^/?]*){1}(.*)$\") { return 301 /img$1; }\n"
              "}\n"
              "location = /Img { return 301 /img$is_args$args; }\n")
        << root;
    EXPECT_EQ(rules.outside, 3u) << root;
  }
}

TEST(RedirectsTest, NoRenameNoRule) {
  // Apache's opening line is written even when there is no rule to follow it.
  EXPECT_EQ(Rules("").text, "RewriteEngine On\n");
  EXPECT_EQ(Rules("", RedirectFormat::kNginx).text, "");
  EXPECT_EQ(RedirectFormatNamed("apache"), RedirectFormat::kApache);
  EXPECT_EQ(RedirectFormatNamed("nginx"), RedirectFormat::kNginx);
  // Format names are compared with case.
  EXPECT_EQ(RedirectFormatNamed("Apache"), std::nullopt);
}

}  // namespace
