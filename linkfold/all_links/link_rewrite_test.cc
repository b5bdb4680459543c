/*
 * Checks the lowering of local links in three ways: tables of text before and after, random byte
 * soup held to a few invariants, and generated pages compared with a second, simpler
 * implementation. The tables run through ExpectRewrites, which looks at the text and at Changed().
 * The second implementation sits in namespace reference: Page cuts the input with HtmlScanner and
 * passes tags to Tag, which sends attribute values through LowerTrimmed, SourceSet, Css or
 * straight to LowerPath. GeneratePage has to stay within the forms that reference understands, so
 * a new form in one needs support in the other. Both random engines have fixed seeds, so the same
 * build meets the same inputs again.
 */
#include "linkfold/all_links/link_rewrite.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "linkfold/tags/html_scanner.h"

namespace {

const CodePage kSingle = CodePage::SingleByte();

// The whole ending decides: "a.htm.bak" and "a.htmx" contain ".htm" and still give nullopt, as do
// the shortened "a.ht" and "a.cs", and "htm" fails for want of a dot.
TEST(LinkFileKindOf, PagesAndSheetsInAnyCase) {
  struct Case { const char* name; std::optional<LinkFileKind> kind; };
  const Case cases[] = {
      {"a.htm", LinkFileKind::kPage},        {"About.HTML", LinkFileKind::kPage},
      {"Index.Htm", LinkFileKind::kPage},    {"x.shtml", LinkFileKind::kPage},
      {"x.XHTML", LinkFileKind::kPage},      {"Style.CSS", LinkFileKind::kStyleSheet},
      {"a.htm.bak", std::nullopt},           {"htm", std::nullopt},
      {"a.htmx", std::nullopt},              {"a.cs", std::nullopt},
      {"a.ht", std::nullopt},                {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(LinkFileKindOf(c.name), c.kind) << c.name;
}

// One table row. Equal before and after say that nothing may change. kind comes last and has a
// default so that page rows can leave it out; rows for a style sheet must name it.
struct RewriteCase {
  const char* what;
  const char* before;
  const char* after;
  LinkFileKind kind = LinkFileKind::kPage;
};

// Uses EXPECT, not ASSERT, so one failing row does not hide those after it; what names the row in
// the message. Rows are C strings, so a text with a zero byte cannot be tested here.
void ExpectRewrites(const RewriteCase* cases, std::size_t count, const CodePage& cp) {
  for (std::size_t i = 0; i < count; ++i) {
    const RewriteCase& c = cases[i];
    const LinkRewrite result = RewriteAllLinks(c.before, c.kind, cp);
    EXPECT_EQ(result.text, c.after) << c.what;
    // Changed() must agree with the row itself. The std::string makes this a comparison of
    // contents; two bare const char* would compare addresses.
    EXPECT_EQ(result.Changed(), std::string(c.before) != c.after) << c.what;
  }
}

// Covers which attributes hold a link and where a value ends. In the row with "it's", the
// apostrophe stands inside an unquoted value and opens nothing, so the tag ends at its first ">"
// and B.HTM is lowered; the quote of the later alt does open a value, which is not closed, so
// C.GIF stays.
TEST(RewriteAllLinks, AttributesAndQuoting) {
  const RewriteCase cases[] = {
      {"double quotes", "<a href=\"Docs/Guide.HTM\">Guide</a>", "<a href=\"docs/guide.htm\">Guide</a>"},
      {"single quotes, names kept", "<A HREF='Docs/X.HTM'>", "<A HREF='docs/x.htm'>"},
      {"unquoted, other values kept", "<IMG border=0 SRC=Img/Logo.GIF ALT=Logo>",
       "<IMG border=0 SRC=img/logo.gif ALT=Logo>"},
      {"another attribute first", "<img border=\"0\" src=\"Logo.GIF\">", "<img border=\"0\" src=\"logo.gif\">"},
      {"link", "<link rel=StyleSheet href=\"Style.CSS\">", "<link rel=StyleSheet href=\"style.css\">"},
      {"script", "<script src=\"Menu.JS\"></SCRIPT>", "<script src=\"menu.js\"></SCRIPT>"},
      {"class before href", "<a class=\"Nav\" href=A.htm>", "<a class=\"Nav\" href=a.htm>"},
      {"blanks around =", "<a href = \"A.HTM\" >", "<a href = \"a.htm\" >"},
      {"line breaks kept", "<a\r\nhref=\"A.HTM\"\r\n>x</a>\r\n<p>\n", "<a\r\nhref=\"a.htm\"\r\n>x</a>\r\n<p>\n"},
      {"background", "<body background=\"Img/Bg.GIF\">", "<body background=\"img/bg.gif\">"},
      {"action, formaction", "<form action=\"Cgi/Send.PL\"><button formaction='Cgi/Other.PL'>",
       "<form action=\"cgi/send.pl\"><button formaction='cgi/other.pl'>"},
      {"lowsrc, longdesc", "<img lowsrc=Lo.GIF longdesc=\"Desc.HTM\">", "<img lowsrc=lo.gif longdesc=\"desc.htm\">"},
      {"usemap", "<img usemap=\"#Map\"><img usemap=\"Maps.HTM#Map\">",
       "<img usemap=\"#Map\"><img usemap=\"maps.htm#Map\">"},
      {"poster, data, cite, codebase",
       "<video poster=P.JPG><object data=\"Film.SWF\" codebase=\"Bin/\"><q cite=\"Q.HTM\">",
       "<video poster=p.jpg><object data=\"film.swf\" codebase=\"bin/\"><q cite=\"q.htm\">"},
      {"attributes not listed", "<a title=\"Home\" data-href=\"X.HTM\" xhref=Y.HTM name=Top>",
       "<a title=\"Home\" data-href=\"X.HTM\" xhref=Y.HTM name=Top>"},
      {"an attribute name inside a value", "<a title=\"href=X.HTM\" href=\"Y.HTM\"><img alt='src=Q.GIF'>",
       "<a title=\"href=X.HTM\" href=\"y.htm\"><img alt='src=Q.GIF'>"},
      {"a value-less attribute before", "<img ISMAP src=A.GIF>", "<img ISMAP src=a.gif>"},
      {"self-closing", "<img src=\"A.GIF\"/><img src=B.GIF />", "<img src=\"a.gif\"/><img src=b.gif />"},
      {"end tags, comments, declarations",
       "<!DOCTYPE HTML><!-- <a href=\"A.HTM\"> <img src=B.GIF> --></A><?PHP x ?>",
       "<!DOCTYPE HTML><!-- <a href=\"A.HTM\"> <img src=B.GIF> --></A><?PHP x ?>"},
      {"after a comment", "<!-- x --><a href=A.HTM>", "<!-- x --><a href=a.htm>"},
      {"an unclosed quote at the end", "<a href=\"A.HTM>text", "<a href=\"A.HTM>text"},
      {"a quote not closed within the tag the scanner cut", "<a title=\"x href=B.HTM>\"",
       "<a title=\"x href=B.HTM>\""},
      {"an apostrophe in an unquoted value ends the real tag",
       "<a title=it's href=B.HTM>x</a><img src=C.GIF alt='y>", "<a title=it's href=b.htm>x</a><img src=C.GIF alt='y>"},
      {"empty and blank values", "<a href=\"\"><a href=\"  \"><a href=>", "<a href=\"\"><a href=\"  \"><a href=>"},
      {"blanks around the url kept", "<a href=\" A.HTM \">", "<a href=\" a.htm \">"},
  };
  ExpectRewrites(cases, std::size(cases), kSingle);
}

// A quote means something only inside an attribute value, and a comment ends at
// its "-->": neither hides the links after it, on its line or any later one.
TEST(RewriteAllLinks, QuotesInCommentsAndTextHideNoLink) {
  // Rows with a stray quote put a capitalised link behind it: were the quote paired with a later
  // one, the link would be swallowed and keep its capitals. The last row is the counterpart:
  // without "-->" the comment runs to the end of the text, so L.HTM stays.
  const RewriteCase cases[] = {
      {"an apostrophe in a comment", "<!-- don't forget --><a href=\"A4.HTM\">x</a>\r\n<p>\n<img src=B.GIF>",
       "<!-- don't forget --><a href=\"a4.htm\">x</a>\r\n<p>\n<img src=b.gif>"},
      {"a double quote in a comment", "<!-- say \"hi --><a href=A.HTM>", "<!-- say \"hi --><a href=a.htm>"},
      {"an apostrophe in text", "<p>it's here</p><a href=\"C.HTM\">\n<a href='D.HTM'>",
       "<p>it's here</p><a href=\"c.htm\">\n<a href='d.htm'>"},
      {"a quote in a declaration", "<!DOCTYPE x 'y><a href=E.HTM>", "<!DOCTYPE x 'y><a href=e.htm>"},
      {"a quote in an end tag's text", "</p it's><a href=F.HTM>", "</p it's><a href=f.htm>"},
      {"a \">\" inside a quoted value", "<a title=\"a>b\" href=\"G.HTM\">", "<a title=\"a>b\" href=\"g.htm\">"},
      {"a \"<\" of the text", "<p>1 < 2 'x'</p><a href=H.HTM>", "<p>1 < 2 'x'</p><a href=h.htm>"},
      {"\"<!-->\" is a whole comment", "<!--><a href=I.HTM>", "<!--><a href=i.htm>"},
      {"a link inside a comment stays", "<!-- it's <a href=J.HTM> --><a href=K.HTM>",
       "<!-- it's <a href=J.HTM> --><a href=k.htm>"},
      {"a comment never closed", "<!-- <a href=L.HTM>", "<!-- <a href=L.HTM>"},
  };
  ExpectRewrites(cases, std::size(cases), kSingle);
}

// Browsers read a backslash at the start as a slash, and drop tabs and line breaks
// inside a URL before they read it: such links lead to another host.
TEST(RewriteAllLinks, LinksABrowserTakesToAnotherHostStay) {
  // The last two rows mark the limit of the rule: a backslash or tab further inside a path does
  // not lead to another host, so the path is lowered while the backslash or tab itself stays.
  const RewriteCase cases[] = {
      {"slash, backslash", "<a href=\"/\\Example.COM/Page.HTM\">", "<a href=\"/\\Example.COM/Page.HTM\">"},
      {"two backslashes", "<a href=\"\\\\Example.COM/P.HTM\">", "<a href=\"\\\\Example.COM/P.HTM\">"},
      {"backslash, slash", "<img src='\\/Example.COM/P.GIF'>", "<img src='\\/Example.COM/P.GIF'>"},
      {"a tab in the scheme", "<a href=\"ht\ttp://Example.COM/P.HTM\">", "<a href=\"ht\ttp://Example.COM/P.HTM\">"},
      {"a line break in the scheme", "<a href=\"java\r\nscript:Go('A')\">", "<a href=\"java\r\nscript:Go('A')\">"},
      {"a tab between the slashes", "<a href=\"/\t/Example.COM/P.HTM\">", "<a href=\"/\t/Example.COM/P.HTM\">"},
      {"in CSS", "a { background: url(/\\Cdn.COM/A.PNG) }", "a { background: url(/\\Cdn.COM/A.PNG) }",
       LinkFileKind::kStyleSheet},
      {"a backslash later is a local path", "<a href=\"Docs\\Guide.HTM\">", "<a href=\"docs\\guide.htm\">"},
      {"a tab in a local path", "<a href=\"Pa\tge.HTM\">", "<a href=\"pa\tge.htm\">"},
  };
  ExpectRewrites(cases, std::size(cases), kSingle);
}

// A colon marks a scheme only when it comes before the first slash, so "Docs/A:B.HTM" is local. In
// "100%A.HTM" the "%" is followed by "A" and ".", and "." is no hex digit, so there is no escape
// and the "A" is lowered; in "%C3" both digits keep their case. "Q&A.HTM" has no ";" to complete a
// reference, so its "A" is lowered too.
TEST(RewriteAllLinks, OnlyThePathOfALinkThatStaysOnTheSite) {
  // The last row splits its literals after \x9C because a hex escape takes in all hex digits that
  // follow, and the "b" and "e" of the name would count as such.
  const RewriteCase cases[] = {
      {"absolute", "<a href=\"http://Example.COM/A.HTM\">", "<a href=\"http://Example.COM/A.HTM\">"},
      {"scheme in capitals", "<a href=\"HTTPS://X.COM/A\">", "<a href=\"HTTPS://X.COM/A\">"},
      {"mailto, javascript", "<a href=\"mailto:Me@X.COM\"><a href=\"javascript:Go('A')\">",
       "<a href=\"mailto:Me@X.COM\"><a href=\"javascript:Go('A')\">"},
      {"network path", "<script src=\"//Cdn.X.COM/A.JS\">", "<script src=\"//Cdn.X.COM/A.JS\">"},
      {"root-relative", "<img src=\"/Img/Logo.GIF\">", "<img src=\"/img/logo.gif\">"},
      {"parent folders", "<a href=\"../Docs/A.HTM\">", "<a href=\"../docs/a.htm\">"},
      {"a colon after the first slash", "<a href=\"Docs/A:B.HTM\">", "<a href=\"docs/a:b.htm\">"},
      {"query and fragment kept", "<a href=\"Page.HTM?Q=A&amp;R=B#Top\">", "<a href=\"page.htm?Q=A&amp;R=B#Top\">"},
      {"fragment only", "<a href=\"#Top\"><a href=\"?Q=A\">", "<a href=\"#Top\"><a href=\"?Q=A\">"},
      {"percent escapes keep their bytes", "<a href=\"Site%2FMap%2f%C3%A9.HTM\">",
       "<a href=\"site%2Fmap%2f%C3%A9.htm\">"},
      {"a lone percent", "<a href=\"100%A.HTM\">", "<a href=\"100%a.htm\">"},
      {"entities left alone", "<a href=\"A&amp;B&Eacute;&#X2F;.HTM\">", "<a href=\"a&amp;b&Eacute;&#X2F;.htm\">"},
      {"an ampersand that is no reference", "<a href=\"Q&A.HTM\">", "<a href=\"q&a.htm\">"},
      {"non-ASCII bytes kept", "<a href=\"\xC3\x9C" "bersicht.HTML\">", "<a href=\"\xC3\x9C" "bersicht.html\">"},
  };
  ExpectRewrites(cases, std::size(cases), kSingle);
}

// In a srcset the descriptors keep their case ("2X", "100W") and each entry is judged alone, so an
// absolute one may stand beside a lowered one. A meta's content counts only when http-equiv says
// refresh, and http-equiv may come after content, so the whole tag has to be known before the
// value can be judged.
TEST(RewriteAllLinks, SourceSetsAndRefresh) {
  const RewriteCase cases[] = {
      {"srcset with descriptors", "<img srcset=\"Img/A.PNG 1x, Img/B.PNG 2X\" src=C.PNG>",
       "<img srcset=\"img/a.png 1x, img/b.png 2X\" src=c.png>"},
      {"srcset without descriptors", "<img srcset=\"A.PNG,B.PNG , C.PNG 100W\">",
       "<img srcset=\"a.png,b.png , c.png 100W\">"},
      {"srcset with an absolute entry", "<source SRCSET='http://X/A.PNG 1x,B.PNG 2x'>",
       "<source SRCSET='http://X/A.PNG 1x,b.png 2x'>"},
      {"refresh", "<META HTTP-EQUIV=\"Refresh\" CONTENT=\"5; URL=News.HTML\">",
       "<META HTTP-EQUIV=\"Refresh\" CONTENT=\"5; URL=news.html\">"},
      {"refresh, content first, quoted url", "<meta content=\"0;url='Next.HTM'\" http-equiv=refresh>",
       "<meta content=\"0;url='next.htm'\" http-equiv=refresh>"},
      {"content of another meta", "<meta name=\"Refresh\" content=\"url=A.HTM\">",
       "<meta name=\"Refresh\" content=\"url=A.HTM\">"},
      {"refresh without url=", "<meta http-equiv=refresh content=\"5\">",
       "<meta http-equiv=refresh content=\"5\">"},
  };
  ExpectRewrites(cases, std::size(cases), kSingle);
}

// "url(" is no link inside a comment or a string, nor as the end of a longer name such as
// "myurl(". The kind decides how the same bytes are read: in a sheet the href is plain text and
// stays while url(B.PNG) is lowered. A url that is not closed reaches to the end of the text and
// still counts.
TEST(RewriteAllLinks, StyleSheetForms) {
  const RewriteCase cases[] = {
      {"style attribute", "<p style=\"background: url(Img/Bg.GIF)\">", "<p style=\"background: url(img/bg.gif)\">"},
      {"quoted in a style attribute", "<p style='background:URL( \"Img/Bg.GIF\" )'>",
       "<p style='background:URL( \"img/bg.gif\" )'>"},
      {"a style block",
       "<STYLE>@import \"Main.CSS\";\r\nbody { background: url('Img/Bg.GIF') }</STYLE><a href=X.HTM>",
       "<STYLE>@import \"main.css\";\r\nbody { background: url('img/bg.gif') }</STYLE><a href=x.htm>"},
      {"markup-like text in a style block", "<style>/* <a href=X.HTM> */ p{}</style>",
       "<style>/* <a href=X.HTM> */ p{}</style>"},
      {"a sheet", "@import url(Print.CSS);\n@IMPORT 'Screen.CSS' screen;\na { background: url(A.PNG) }\n",
       "@import url(print.css);\n@IMPORT 'screen.css' screen;\na { background: url(a.png) }\n",
       LinkFileKind::kStyleSheet},
      {"comments and strings in a sheet", "/* url(A.PNG) */ a { content: \"url(B.PNG)\"; x: myurl(C.PNG) }",
       "/* url(A.PNG) */ a { content: \"url(B.PNG)\"; x: myurl(C.PNG) }", LinkFileKind::kStyleSheet},
      {"a sheet is not markup", "<a href=\"A.HTM\"> url(B.PNG)", "<a href=\"A.HTM\"> url(b.png)",
       LinkFileKind::kStyleSheet},
      {"absolute url in a sheet", "a{background:url(http://X.COM/A.PNG)}", "a{background:url(http://X.COM/A.PNG)}",
       LinkFileKind::kStyleSheet},
      {"an unclosed url at the end", "a{background:url(A.PNG", "a{background:url(a.png", LinkFileKind::kStyleSheet},
  };
  ExpectRewrites(cases, std::size(cases), kSingle);
}

// Lowering the second byte would turn 0xB0 0x41 into 0xB0 0x61, a different character and so a
// different file name. In the second row the lead byte stands right before "<", which must still
// open the tag.
TEST(RewriteAllLinks, DoubleByteCharactersKeepTheirSecondByte) {
  // Under code page 936, 0xB0 'A' is one character; the 'A' is not a capital.
  const RewriteCase cases[] = {
      {"in a path", "<img src=\"\xB0" "A.GIF\">", "<img src=\"\xB0" "A.gif\">"},
      {"after a lead byte in text", "\xB0<a href=X.HTM>", "\xB0<a href=x.htm>"},
  };
  ExpectRewrites(cases, std::size(cases), CodePage::Cp936());
  // The first row's bytes again, now one byte per character: here the "A" is a capital of its own
  // and is lowered, so it is the code page that decides and not the byte 0xB0.
  EXPECT_EQ(RewriteAllLinks("<img src=\"\xB0" "A.GIF\">", LinkFileKind::kPage, kSingle).text,
            "<img src=\"\xB0" "a.gif\">");
}

TEST(RewriteAllLinks, ReportsEachLoweredLinkAsFound) {
  // Of seven links four are reported: "b.htm" and "d.png" hold no capital and the http link leaves
  // the site. "A.HTM" appears twice because finds are listed per occurrence, in text order, with
  // their capitals as they stood.
  const LinkRewrite result = RewriteAllLinks(
      "<a href=\"A.HTM\"><a href=\"b.htm\"><img srcset=\"C.PNG 1x, d.png 2x\" src=\"http://X/Y\">"
      "<a href=\"A.HTM\"><p style=\"background:url(E.GIF)\">",
      LinkFileKind::kPage, kSingle);
  EXPECT_EQ(result.finds, (std::vector<Bytes>{"A.HTM", "C.PNG", "A.HTM", "E.GIF"}));
  EXPECT_FALSE(RewriteAllLinks("<a href=\"a.htm\">", LinkFileKind::kPage, kSingle).Changed());
  EXPECT_FALSE(RewriteAllLinks("", LinkFileKind::kPage, kSingle).Changed());
}

TEST(ForEachLink, GivesEachLinkWhereItStands) {
  const Bytes page = "<a href=\" A.HTM \">\n<img srcset=\"B.PNG 1x,C.PNG 2x\">";
  std::vector<std::string> found;
  ForEachLink(page, LinkFileKind::kPage, kSingle, [&](const LinkSpan& s) {
    // The "!" would show a span wrongly marked as outside markup, since no expected string has
    // one. The spans must also leave out the blanks around A.HTM and the srcset descriptors.
    found.push_back(page.substr(s.offset, s.size) + (s.inMarkup ? "" : "!"));
  });
  EXPECT_EQ(found, (std::vector<std::string>{"A.HTM", "B.PNG", "C.PNG"}));
}

// The same rule written the obvious way, for generated pages: each tag the scanner
// cuts is split into attributes with plain string operations and rebuilt.
namespace reference {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Lowers a url that already has no blanks around it. inMarkup is false for the text of a style
// block, where "&" starts no reference: "&Eacute;t" keeps its "E" in an attribute and becomes
// "&eacute;t" in a style block.
std::string LowerPath(const std::string& url, bool inMarkup = true) {
  if (url.rfind("//", 0) == 0) return url;
  const std::size_t colon = url.find(':');
  if (colon != std::string::npos && colon < url.find_first_of("/?#")) return url;  // scheme (generated ones are)
  std::string out = url;
  // npos also makes min work here: it picks the earlier of the two marks, or stays npos when
  // neither occurs, and the loop then stops at url.size(). For "#Top" end is 0 and nothing is
  // lowered.
  const std::size_t end = std::min(url.find('?'), url.find('#'));
  for (std::size_t i = 0; i < std::min(end, url.size()); ++i) {
    // Together with the loop's ++i this passes three bytes. It does not ask whether they are hex
    // digits, which holds only while each "%" in the generated urls begins a real escape:
    // "A%2FB%c3.HTM" becomes "a%2Fb%c3.htm".
    if (url[i] == '%' && i + 2 < url.size()) { i += 2; continue; }
    if (url[i] == '&' && inMarkup) {
      // Takes a ";" before the end of the path as the end of a reference, without looking at the
      // name between. The urls in GeneratePage must therefore not pair a bare "&" with a later
      // ";".
      const std::size_t semi = url.find(';', i);
      if (semi != std::string::npos && semi < end) { i = semi; continue; }
    }
    if (url[i] >= 'A' && url[i] <= 'Z') out[i] = static_cast<char>(url[i] + 32);
  }
  return out;
}

// Lowers the url between blanks.
std::string LowerTrimmed(const std::string& value) {
  const std::size_t b = value.find_first_not_of(" \t\r\n\f");
  // An empty or all-blank value has no url; without this return, b would be npos and the substr
  // calls below would throw.
  if (b == std::string::npos) return value;
  const std::size_t e = value.find_last_not_of(" \t\r\n\f") + 1;
  return value.substr(0, b) + LowerPath(value.substr(b, e - b)) + value.substr(e);
}

// Copies css through, lowering what stands in each url( ). It knows neither comments, strings nor
// @import, and it needs each url to be closed; the css from GeneratePage keeps to that.
std::string Css(const std::string& css, bool inMarkup) {
  std::string out;
  std::size_t i = 0;
  // The search runs on a lowered copy so that "URL(" is found too. Lowering keeps the length, so
  // an offset found in the copy is valid in css.
  const std::string lowered = LowerAscii(css);
  for (;;) {
    const std::size_t u = lowered.find("url(", i);
    if (u == std::string::npos) return out + css.substr(i);
    std::size_t b = u + 4;
    while (b < css.size() && css[b] == ' ') ++b;
    std::size_t e;
    // For "URL( 'A.htm' )" b moves past the blank to the quote at 5 and then to 6, and the same
    // quote is found again at 11. The bytes from 6 to 10 are lowered, and the next round copies
    // the rest from 11 on.
    if (css[b] == '"' || css[b] == '\'') {
      ++b;
      e = css.find(css[b - 1], b);
    } else {
      e = css.find(')', b);
    }
    out += css.substr(i, b - i) + LowerPath(css.substr(b, e - b), inMarkup);
    i = e;
  }
}

// Splits at each comma, which is right only because no generated url contains one. Each entry must
// hold something besides blanks, or b below would be npos and substr would throw.
std::string SourceSet(const std::string& value) {
  std::string out;
  std::size_t start = 0;
  for (;;) {  // "url descriptor, url descriptor"
    const std::size_t comma = value.find(',', start);
    const std::string entry = value.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    const std::size_t b = entry.find_first_not_of(' ');
    // For the entry " B 2x" b is 1 and e is 2, so "B" is lowered and " 2x" is copied. Without a
    // descriptor e is npos, and substr cuts the oversized length to the end of the entry.
    const std::size_t e = entry.find(' ', b);
    out += entry.substr(0, b) + LowerPath(entry.substr(b, e - b)) + (e == std::string::npos ? "" : entry.substr(e));
    if (comma == std::string::npos) return out;
    out += ',';
    start = comma + 1;
  }
}

// Rebuilds the tag piece by piece: each byte read goes to out, so everything but the link values
// comes back unchanged. End tags, comments and declarations are returned whole.
std::string Tag(const std::string& tag) {
  if (tag.size() < 2 || tag[1] == '/' || tag[1] == '!') return tag;
  static const std::vector<std::string> kPlain = {"href", "src", "background", "action", "formaction", "lowsrc",
                                                  "longdesc", "usemap", "poster", "data", "cite", "codebase"};
  // Looked up in the whole tag before the walk, so the order of the attributes does not matter. It
  // matches just the double-quoted spelling that GeneratePage writes.
  const bool refresh = LowerAscii(tag).find("http-equiv=\"refresh\"") != std::string::npos;
  std::string out;
  std::size_t i = 0;
  while (i < tag.size() && !IsBlank(tag[i]) && tag[i] != '>') out += tag[i++];
  while (i < tag.size()) {
    while (i < tag.size() && IsBlank(tag[i])) out += tag[i++];
    std::string name;
    while (i < tag.size() && !IsBlank(tag[i]) && tag[i] != '=' && tag[i] != '>') name += tag[i++];
    out += name;
    // No "=" means an attribute without a value, such as ISMAP, or the "/" of a closing " />",
    // which is read as a name. The ">" has to be copied here, since neither the blank loop nor the
    // name loop takes it and the walk would stand still.
    if (i >= tag.size() || tag[i] != '=') { if (i < tag.size() && tag[i] == '>') out += tag[i++]; continue; }
    out += tag[i++];
    // quote stays empty for an unquoted value, so one line at the end rebuilds both forms.
    std::string quote, value;
    if (tag[i] == '"' || tag[i] == '\'') {
      quote = tag[i];
      const std::size_t close = tag.find(tag[i], i + 1);
      value = tag.substr(i + 1, close - i - 1);
      i = close + 1;
    } else {
      while (i < tag.size() && !IsBlank(tag[i]) && tag[i] != '>') value += tag[i++];
    }
    const std::string n = LowerAscii(name);
    if (std::find(kPlain.begin(), kPlain.end(), n) != kPlain.end()) value = LowerTrimmed(value);
    else if (n == "srcset") value = SourceSet(value);
    else if (n == "style") value = Css(value, true);
    else if (n == "content" && refresh) {
      // In "5; URL=News.HTML" the match is at 3, so the first 7 bytes are kept as they are and
      // "News.HTML" is lowered.
      const std::size_t at = LowerAscii(value).find("url=");
      if (at != std::string::npos) value = value.substr(0, at + 4) + LowerPath(value.substr(at + 4));
    }
    out += quote + value + quote;
  }
  return out;
}

// Collects the scanner's pieces in order first and then rewrites them with two states, inStyle and
// inComment. Tag boundaries are taken from HtmlScanner, so this side does not judge where a tag is
// cut.
std::string Page(const std::string& page) {
  std::vector<std::string> pieces;
  std::vector<bool> isTag;
  HtmlScanner parser(page.c_str());
  parser.TextHandler = [&](const Bytes& run) { pieces.push_back(run); isTag.push_back(false); };
  parser.TagHandler = [&](const Bytes& tag) { pieces.push_back(tag); isTag.push_back(true); };
  parser.Scan();
  std::string out;
  // Bytes handed out so far. Whatever the scanner gives to neither handler at the end of the page
  // is added back from this offset, which needs the pieces to follow each other without gaps.
  std::size_t used = 0;
  bool inStyle = false, inComment = false;
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    used += pieces[k].size();
    const std::string lowered = LowerAscii(pieces[k]);
    // Tested first because a comment can arrive in several pieces: if the scanner cuts one at the
    // ">" of the link inside it, the opening piece has no "-->", and what follows must be copied
    // untouched until a piece has one.
    if (inComment) {
      out += pieces[k];
      if (pieces[k].find("-->") != std::string::npos) inComment = false;
    } else if (!isTag[k]) {
      out += inStyle ? Css(pieces[k], false) : pieces[k];
    } else if (lowered.rfind("<!--", 0) == 0) {
      out += pieces[k];
      inComment = pieces[k].find("-->") == std::string::npos;
    } else {
      out += Tag(pieces[k]);
      // Set after the tag itself has been rewritten, so it affects just the pieces that follow.
      // The test uses the lowered piece, as GeneratePage closes the block in capitals.
      if (lowered.rfind("<style", 0) == 0) inStyle = true;
      if (lowered.rfind("</style", 0) == 0) inStyle = false;
    }
  }
  return out + page.substr(used);
}

}  // namespace reference

// A page of random tags, texts, comments and style blocks, within the forms the
// reference knows: values without stray quotes, comments without "-->" inside a tag.
std::string GeneratePage(std::mt19937& random) {
  // Gives 0 to n - 1. n must not be 0, as n - 1 would wrap round to the largest value.
  auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
  static const char* const kUrls[] = {
      "Docs/Guide.HTM", "img/Logo.GIF", "/Img/Icons/Home.GIF", "../Up/A.htm", "http://Example.COM/X.HTM",
      "mailto:Me@Example.COM", "//Cdn.COM/A.JS", "#Top", "Page.HTM?Q=A#Frag", "A%2FB%c3.HTM",
      "Tom&amp;Jerry.HTM", "&Eacute;t&Eacute;.HTM", "plain.htm", "Q&A.HTM", ""};
  // The last five names (alt, title, class, data-src, name) are not link attributes: their values
  // must keep capitals even when they look like a url. Names are drawn independently, so a tag can
  // carry the same one twice.
  static const char* const kAttributes[] = {
      "href", "SRC", "Background", "action", "formaction", "lowsrc", "longdesc", "usemap", "poster",
      "data", "cite", "CODEBASE", "alt", "title", "class", "data-src", "name"};
  static const char* const kTags[] = {"a", "IMG", "link", "script", "body", "form", "object", "div", "Td"};
  static const char* const kBlanks[] = {" ", "  ", "\r\n", "\t", "\n "};
  auto url = [&] { return std::string(kUrls[pick(std::size(kUrls))]); };
  auto quoted = [&](const std::string& v) {
    switch (pick(3)) {
      case 0: return "\"" + v + "\"";
      case 1: return "'" + v + "'";
      // An unquoted value is written only when it is not empty and holds no blank or quote, since
      // a blank would end it early; otherwise it falls back to double quotes.
      default: return v.empty() || v.find_first_of(" '\"") != std::string::npos ? "\"" + v + "\"" : v;
    }
  };
  auto css = [&] {
    std::string s = "color: Red; background: ";
    switch (pick(3)) {
      case 0: return s + "url(" + url() + ")";
      case 1: return s + "URL( '" + url() + "' )";
      default: return s + "url(\"" + url() + "\")";
    }
  };
  std::string page;
  for (int n = static_cast<int>(pick(60)); n >= 0; --n) {
    switch (pick(8)) {
      case 0: page += "Some Text, More Text.\r\n"; break;
      case 1: page += "<!-- <a href=\"" + url() + "\"> Old -->"; break;
      case 2: page += "<style>\r\n p { " + css() + " }\r\n</STYLE>"; break;
      // The "A" and "B" keep both entries non-empty when url() gives "", as SourceSet requires.
      // They also change what a url means: "//Cdn.COM/A.JS" behind the "A" is a relative path and
      // is lowered whole.
      case 3: page += "<img srcset=" + quoted("A" + url() + " 1x, " + url() + "B 2x") + ">"; break;
      case 4: page += "<meta http-equiv=\"refresh\" content=\"5; URL=" + url() + "\">"; break;
      case 5: page += "</" + std::string(kTags[pick(std::size(kTags))]) + ">"; break;
      default: {
        page += "<" + std::string(kTags[pick(std::size(kTags))]);
        for (int a = static_cast<int>(pick(4)); a >= 0; --a) {
          page += kBlanks[pick(std::size(kBlanks))];
          if (pick(6) == 0) {
            const std::string value = css();
            // css() uses at most one kind of quote, so wrapping the value in the other kind keeps
            // it in one piece.
            page += value.find('"') == std::string::npos ? "style=\"" + value + "\"" : "style='" + value + "'";
          } else if (pick(8) == 0) {
            page += "ISMAP";
          } else {
            page += std::string(kAttributes[pick(std::size(kAttributes))]) + "=" + quoted(url());
          }
        }
        // The blank before the "/" keeps the slash out of an unquoted value that may stand last.
        page += pick(4) == 0 ? " />" : ">";
      }
    }
  }
  // Ends the page inside an unfinished tag, so that text after the last complete piece is compared
  // as well.
  return page + "Trailing <b";
}

// Byte soup of markup pieces: whatever the input, only capitals change, each to its
// lower-case form, the length stays, and a second run changes nothing more.
TEST(RewriteAllLinks, OnAnyBytesOnlyLowersCapitals) {
  using namespace std::literals;
  // The zero byte needs the sv suffix: built from a plain C string, the view would end before it
  // and be empty. "%4" is an escape cut short, and 0xB0 and 0x81 may pair with the following byte
  // under code page 936.
  static const std::string_view kPieces[] = {
      "<", ">", "\"", "'", "=", " ", "\n", "/", "&", "#", "%", "%4", "?", ":", ";", ",", "(", ")", "*",
      "url(", "@import", "<style>", "</style>", "<!--", "-->", "/*", "*/", "\\", "href", "SRCSET", "src",
      "style", "<meta http-equiv=refresh content=", "url=", "A", "B.HTM", "\xB0", "\x81", "\0"sv, "1x"};
  std::mt19937 random(5);
  for (int i = 0; i < 20000; ++i) {
    std::string soup;
    for (int n = static_cast<int>(random() % 40); n > 0; --n) soup += kPieces[random() % std::size(kPieces)];
    for (const CodePage& cp : {kSingle, CodePage::Cp936()}) {
      for (LinkFileKind kind : {LinkFileKind::kPage, LinkFileKind::kStyleSheet}) {
        const LinkRewrite once = RewriteAllLinks(soup, kind, cp);
        // Equal length comes first, as the loop below indexes both strings with the same k.
        ASSERT_EQ(once.text.size(), soup.size());
        // Equal apart from case, and by the loop below a byte may differ only where soup has a
        // capital. Together these leave one possible change, from a capital to its own lower-case
        // letter.
        ASSERT_EQ(LowerAscii(once.text), LowerAscii(soup)) << soup;
        for (std::size_t k = 0; k < soup.size(); ++k) {
          ASSERT_TRUE(once.text[k] == soup[k] || (soup[k] >= 'A' && soup[k] <= 'Z')) << soup;
        }
        // A second run finds nothing, so the lowering leaves no capital behind in a link and does
        // not turn other text into a link that has one.
        ASSERT_FALSE(RewriteAllLinks(once.text, kind, cp).Changed()) << soup;
      }
    }
  }
}

TEST(RewriteAllLinks, AgreesWithTheObviousRuleOnGeneratedPages) {
  std::mt19937 random(17);
  for (int i = 0; i < 2000; ++i) {
    const std::string page = GeneratePage(random);
    const std::string expected = reference::Page(page);
    const LinkRewrite result = RewriteAllLinks(page, LinkFileKind::kPage, kSingle);
    // ASSERT stops at the first page that differs and prints it whole with its number, since the
    // later pages would mostly repeat the same difference.
    ASSERT_EQ(result.text, expected) << "page " << i << ":\n" << page;
    ASSERT_EQ(result.Changed(), expected != page) << page;
  }
}

}  // namespace
