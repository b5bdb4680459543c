/*
 * Checks how the AS400 format is recognized and read. One test reads a mixed listing into its
 * entries; the other gives Accepts one line at a time, since the format is judged by the first
 * line of a listing. Both reach the format by its name and not through the parser's own functions.
 */
#include <gtest/gtest.h>

#include "ftplist/listing_testing.h"

namespace {

constexpr std::string_view kAs400 = "AS400";

TEST(As400Format, NameIsTheRestAfterTheObjectType) {
  const Listing listing = {
      "QSYS            24576 05/11/03 10:14:22 *FILE      CUSTMAST",
      "QSYS                                    *MEM       CUSTMAST.CUSTMAST",
      "WEBADM           8192 05/12/03 16:40:09 *DIR       htdocs/",
      "WEBADM          10235 05/12/03 16:41:55 *STMF      index.html",
      "PRODLIB         77824 05/10/03 08:00:00 *LIB       PRODLIB.LIB",
      "WEBADM           3301 05/12/03 16:42:10 *STMF      My Notes.txt  ",
      "/QDLS/REPORTS      0 11/09/99 07:19:30 DIR",
      "                 4096 14.05.2003 16.40.09 *DIR       a/b/",
      "WEBADM           4096 2003-05-12 16:40:09 *SYMLNK    Latest",
      "WEBADM         1234567890 05/12/03 16:40:09 *STMF  QTEMP/X",
      "WEBADM           8192 05/12/03 16:40:09 *DIR",
      "WEBADM 8192 05/12/03 *STMF odd",
      "plain text line",
  };
  EXPECT_TRUE(Accepts(kAs400, listing));
  // Ten entries from thirteen lines. The last three give none: a *DIR without a name, a date
  // without the time that must follow it, and text with no object type. One closing slash is taken
  // off a directory, so a/b/ gives a/b.
  EXPECT_EQ(ReadAs(kAs400, listing), (Entries{{"CUSTMAST", kFile},
                                              {"CUSTMAST.CUSTMAST", kFile},
                                              {"htdocs", kDir},
                                              {"index.html", kFile},
                                              {"PRODLIB.LIB", kDir},
                                              {"My Notes.txt", kFile},
                                              {"/QDLS/REPORTS", kDir},
                                              {"a/b", kDir},
                                              {"Latest", kLink},
                                              {"QTEMP/X", kFile}}));
}

TEST(As400Format, RecognitionLooksForTheObjectTypeAmongTheFirstFiveFields) {
  struct Case { Bytes line; bool accepted; };
  // The fields before the type are optional, so "*MEM X.Y" passes. In "A B C D E *FILE X" the type
  // is the sixth field, one past the limit, and "*file" fails because only capitals and digits may
  // follow the star.
  const Case cases[] = {
      {"QSYS                                    *MEM       CUSTMAST.CUSTMAST", true},
      {"           24576 05/11/03 10:14:22 *FILE      CUSTMAST", true},
      {"*MEM X.Y", true},
      {"/QDLS/REPORTS      0 11/09/99 07:19:30 DIR", true},
      {"A B C D E *FILE X", false},
      {"QSYS 24576 05/11/03 10:14:22 *file X", false},
      {"QSYS 24576 05/11/03 10:14:22 FILE X", false},
      {"-rw-r--r--   1 user group 10 May 11 10:14 *notes", false},
      {"05-11-03  10:14AM       <DIR>          docs", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Accepts(kAs400, {c.line}), c.accepted) << c.line;
  }
}

}  // namespace
