/*
 * Checks how the NetWare and HellSoft formats cut a name and kind out of a line, and which of them
 * claims a given listing. The reader tests pair a line with the entries it must yield, where an
 * empty list means that the line is refused or carries no entry. The recognition tests matter
 * because the layouts overlap: the number of rights letters and the am/pm mark tell them apart.
 */
#include <gtest/gtest.h>

#include "ftplist/listing_testing.h"

namespace {

constexpr std::string_view kPsuDos = "Novell Netware Print Services for Unix:  DOS Namespace";
constexpr std::string_view kPsuNfs = "Novell Netware Print Services for Unix:  NFS Namespace";
constexpr std::string_view kNetware = "Novell Netware";
constexpr std::string_view kHellsoft = "Hellsoft";

TEST(NovellPsuDosFormat, NameFollowsTheAmPmMark) {
  // Blanks within a name survive but trailing ones are cut, so "brief " becomes "brief". The
  // refused lines fail in turn on too few fields after the bracket, on "xx" in place of am or pm,
  // on seven rights letters instead of eight, and on having nothing after the head.
  ExpectReaderReads(kPsuDos, {
      {"d[RWCEAFMS] admin            512     Mar 3, 01 9:15 am reports", {{"reports", kDir}}},
      {"-[RWCEAFMS] jdoe            20480    Sept 28, 00 11:42 pm budget.xls",
       {{"budget.xls", kFile}}},
      {"-[R----F--] guest              77    Jan 15, 02 12:01 pm read me.txt",
       {{"read me.txt", kFile}}},
      {"-[R----F--] guest   77  Jan 15, 02 12:01 PM brief ", {{"brief", kFile}}},
      {"-[R----F--] guest   77  Jan 15, 02 12:01 pm ", {}},
      {"-[R----F--] guest   77  Jan 15, 02 12:01 xx name", {}},
      {"-[R----F-] guest   77  Jan 15, 02 12:01 pm seven", {}},
      {"-[R----F--]", {}},
  });
}

TEST(NovellPsuNfsFormat, NameFollowsTheAmPmMarkAndStopsAtTheArrow) {
  // A mode split as "-rw-r--r- -" is joined back to ten characters before the fields are counted.
  // Just one blank is dropped after the am/pm mark, so the name " lead" keeps its own. An arrow
  // turns a 'd' line into a directory link and a '-' line into a plain link, and its target is
  // discarded.
  ExpectReaderReads(kPsuNfs, {
      {"drwxr-xr-x 2 admin staff   512  Mar 3,  01 9:15 am reports", {{"reports", kDir}}},
      {"-rw-r--r-- 1 jdoe  staff   20480 Sep 28, 00 11:42 pm budget.xls", {{"budget.xls", kFile}}},
      {"-rw-r----- 1 jdoe  staff   9    Sep 28, 00 11:50 pm latest -> budget.xls",
       {{"latest", kLink}}},
      {"drwxr-x--- 1 jdoe  staff   9    Sep 28, 00 11:50 pm Old Docs -> docs",
       {{"Old Docs", kLinkDir}}},
      {"-rw-r--r- - 1 guest nobody 77   Jan 15, 02 12:01 pm readme.txt", {{"readme.txt", kFile}}},
      {"-rw-r--r-- 1 jdoe staff 1 Sep 28, 00 11:42 pm  lead", {{" lead", kFile}}},
      {"-rw-r--r-- 1 jdoe staff 1 Sep 28, 00 11:42 pm", {}},
      {"-rw-r--r-- 1 jdoe staff 1 Sep 28 2000 11:42 name", {}},
      {"-RW-R--R-- 1 jdoe staff 1 Sep 28, 00 11:42 pm upper", {}},
      {"-rw-r--r-- 1 jdoe staff 1 Sep 28 11:42 budget.xls", {}},
  });
}

TEST(NovellNetwareFormat, NameIsTheRestAfterTheDate) {
  // A two- or four-digit year takes the following time with it only if a name is still left. So
  // "98 12:22 faq.txt" gives faq.txt, while "1998 12:22" gives a file named 12:22. A blank type
  // letter means a file, and a number after the bracket moves the month from the third field to
  // the fourth.
  ExpectReaderReads(kNetware, {
      {"total 0", {}},
      {"d [RWCEAFMS] jsmith                          512 Jul 14 08:31 Shared Docs",
       {{"Shared Docs", kDir}}},
      {"- [RWCEAFMS] jsmith                        48213 Jul 14 08:35 notes.txt",
       {{"notes.txt", kFile}}},
      {"- [R----F--] admin                        902144 Nov 03  2001 setup.exe",
       {{"setup.exe", kFile}}},
      {"d [-W---F--] admin                           512 Feb 02  1999 incoming",
       {{"incoming", kDir}}},
      {"-[RWCEAFMS]  1 kbrown          3210 Apr 18  2000 index.htm", {{"index.htm", kFile}}},
      {"- [RWCEAFMS] kbrown             540 Jun 17 98 12:22 faq.txt", {{"faq.txt", kFile}}},
      {"- [RWCEAFMS] kbrown             540 Jun 17 1998 12:22", {{"12:22", kFile}}},
      {"  [RWCEAFMS] jdoe.ou=sales.o=acme.  7 Jan  2 10:00 two  blanks  ",
       {{"two  blanks", kFile}}},
      {"- [RWCEAFMS] kbrown             540 Jun 17 98", {}},
      {"- [RWCEAFMS] kbrown             abc Jun 17 98 x", {}},
      {"- [RWCEAFMX] kbrown             540 Jun 17 98 x", {}},
  });
}

TEST(NovellNetwareFormat, TellsItsListingsFromThePrintServicesAndHellsoft) {
  struct Case { Listing lines; std::string first; };
  // The Print Services line also has eight rights letters, so the NetWare test must turn down what
  // the DOS name space reader can read. A "total" line alone leaves no line to judge, so no format
  // claims it and the expected name is empty.
  const Case cases[] = {
      {{"total 0", "d [RWCEAFMS] a 512 Jul 14 08:31 x"}, std::string(kNetware)},
      {{"- [RWCEAFMS] a 512 Jul 14 08:31 x"}, std::string(kNetware)},
      {{"d[RWCEAFMS] admin 512 Mar 3, 01 9:15 am reports"}, std::string(kPsuDos)},
      {{"drwxr-xr-x 2 admin staff 512 Mar 3, 01 9:15 am reports"}, std::string(kPsuNfs)},
      {{"d[R----F-]  1 supervis      512 Mar 11  1998 public"}, std::string(kHellsoft)},
      {{"- [R----F-] jkovacs        4410 Jun 17 98 12:22 faq.1"}, std::string(kHellsoft)},
      {{"total 0"}, ""},
      {{"total: 0"}, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FirstAcceptingFrom(kMailboxRootId, c.lines), c.first)
        << ::testing::PrintToString(c.lines);
  }
}

TEST(HellsoftFormat, ReadsLikeNetware) {
  // The first three rows carry a number after the bracket and the last does not, so the month is
  // the fourth field in those and the third in this one.
  const Listing listing = {
      "d[R----F-]  1 supervis      512 Mar 11  1998 public",
      "-[R----F-]  1 webadm      18230 Oct 02 14:55 index.html",
      "-[RWCE---]  1 jkovacs      4410 Dec 30  1999 jelentes 2.txt",
      "- [R----F-] jkovacs        4410 Jun 17 98 12:22 faq.1",
  };
  EXPECT_TRUE(Accepts(kHellsoft, listing));
  // Both formats share one line reader; seven rights letters instead of eight keep NetWare from
  // claiming these lines.
  EXPECT_FALSE(Accepts(kNetware, listing));
  EXPECT_EQ(ReadAs(kHellsoft, listing),
            (Entries{{"public", kDir},
                     {"index.html", kFile},
                     {"jelentes 2.txt", kFile},
                     {"faq.1", kFile}}));
}

}  // namespace
