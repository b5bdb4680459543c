#include "linkfold/tags/page_batch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "linkfold/page_replace.h"
#include "linkfold/testing/test_folder.h"

namespace {

namespace fs = std::filesystem;

// A list of pages worked by a batch with the real writer and with the dry run's: both
// return the same changed pages and stop at the same page; only the real one writes.
TEST(PageBatch, ReturnsThePagesChangedAndWhereItStopped) {
  for (const bool dryRun : {false, true}) {
    TestFolder site;
    const Bytes a = site.Write("a.htm", "<A HREF=x>");
    const Bytes b = site.Write("b.htm", "<a href=y>");
    const Bytes c = site.Write("c.htm", "<IMG SRC=Z>");
    site.Write("c.htm.bak", "older");
    const Bytes d = site.Write("d.htm", "<A HREF=w>");
    std::unique_ptr<PageWriter> writer;
    if (dryRun) {
      writer = std::make_unique<DryRunWriter>();
    } else {
      writer = std::make_unique<PageReplacer>();
    }
    std::vector<Bytes> lines;
    PageBatch batch(CodePage::SingleByte(), *writer,
                    [&](std::string_view head, std::string_view tail) {
                      lines.push_back(Bytes(head) + Bytes(tail));
                    });
    TMemo list, source;
    list.SetText(a + "\r\n" + b + "\r\n" + c + "\r\n" + d);

    const PageBatch::Outcome outcome = batch.Run(list, source);

    EXPECT_EQ(outcome.changed, std::vector<Bytes>{a}) << dryRun;
    EXPECT_EQ(outcome.stoppedAt, c) << dryRun;
    EXPECT_EQ(list.Text(), c + "\r\n" + d) << dryRun;
    EXPECT_EQ(lines, (std::vector<Bytes>{"Find: <A HREF=x>", "Find: <IMG SRC=Z>"})) << dryRun;
    EXPECT_EQ(ReadBytes(a), dryRun ? "<A HREF=x>" : "<a href=x>") << dryRun;
    EXPECT_EQ(fs::exists(a + ".bak"), !dryRun) << dryRun;
    EXPECT_EQ(ReadBytes(c), "<IMG SRC=Z>") << dryRun;
    EXPECT_EQ(ReadBytes(c + ".bak"), "older") << dryRun;
    EXPECT_EQ(ReadBytes(d), "<A HREF=w>") << dryRun;
  }
}

}  // namespace
