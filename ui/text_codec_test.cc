/*
 * Checks TextCodec in both directions with Qt Test tables: each _data slot fills rows that the
 * slot of the same name then fetches one at a time. Undecodable bytes must survive as lone
 * surrogates, while characters outside the charset must turn into question marks. The locale test
 * changes process-wide state and puts it back.
 */
#include "ui/text_codec.h"

#include <QTest>

#include <clocale>

// Lets std::string be a column type in addColumn and QFETCH.
Q_DECLARE_METATYPE(std::string)

namespace {

// Builds text from raw UTF-16 units, so that rows can hold unpaired surrogates.
QString Units(std::initializer_list<char16_t> units) {
  QString text;
  for (char16_t unit : units) text.append(QChar(unit));
  return text;
}

}  // namespace

class TextCodecTest : public QObject {
  Q_OBJECT

 private slots:
  void DecodesAndGivesEveryByteBack_data() {
    QTest::addColumn<QString>("charset");
    QTest::addColumn<std::string>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("ascii") << "UTF-8" << std::string("index.htm") << QString("index.htm");
    QTest::newRow("utf-8 letter") << "UTF-8" << std::string("caf\xc3\xa9") << QString("café");
    QTest::newRow("latin-1 byte") << "UTF-8" << std::string("caf\xe9.htm")
                                  << QString("caf") + Units({0xDCE9}) + ".htm";
    // Accepted as a slash, these two bytes would encode back as the single byte 0x2F.
    QTest::newRow("overlong slash") << "UTF-8" << std::string("\xc0\xaf")
                                    << Units({0xDCC0, 0xDCAF});
    // These bytes spell U+DC80. Decoded as such, they would come back as the one byte 0x80 instead
    // of three.
    QTest::newRow("encoded surrogate") << "UTF-8" << std::string("\xed\xb2\x80")
                                       << Units({0xDCED, 0xDCB2, 0xDC80});
    QTest::newRow("cut at the end") << "UTF-8" << std::string("a\xe4\xbd") << QString("a") + Units({0xDCE4, 0xDCBD});
    // U+10000 is D800 DC00 in UTF-16; the low half belongs to a pair, so Encode must not take it
    // for an escaped byte 0x00.
    QTest::newRow("pair with low half in escape range")
        << "UTF-8" << std::string("\xf0\x90\x80\x80") << Units({0xD800, 0xDC00});
    // The explicit length keeps the bytes after the NUL.
    QTest::newRow("nul byte") << "UTF-8" << std::string("a\0b", 3) << Units({'a', 0, 'b'});
    QTest::newRow("gbk") << "GBK" << std::string("\xd1\xa1\xd4\xf1") << QString("选择");
    // LF cannot be a GBK trail byte, so only 0xB0 is escaped and the line break survives.
    QTest::newRow("gbk lead byte before LF") << "GBK" << std::string("\xb0\x0a")
                                             << Units({0xDCB0, '\n'});
    QTest::newRow("empty") << "UTF-8" << std::string() << QString();
  }

  void DecodesAndGivesEveryByteBack() {
    QFETCH(QString, charset);
    QFETCH(std::string, bytes);
    QFETCH(QString, text);
    TextCodec codec(charset.toStdString());
    QCOMPARE(codec.Decode(bytes), text);
    QCOMPARE(codec.Encode(text), bytes);
  }

  void WritesAQuestionMarkForWhatTheCharsetLacks_data() {
    QTest::addColumn<QString>("charset");
    QTest::addColumn<QString>("text");
    QTest::addColumn<std::string>("bytes");
    QTest::newRow("chinese in latin-1") << "ISO-8859-1" << QString("a选b") << std::string("a?b");
    // Two UTF-16 units, but one character and so one question mark.
    QTest::newRow("emoji in gbk") << "GBK" << QString("a\U0001F600b") << std::string("a?b");
    // U+D800 lies outside the escape range, so it stands for no byte.
    QTest::newRow("lone high surrogate") << "UTF-8" << QString("a") + Units({0xD800}) + "b"
                                         << std::string("a?b");
  }

  void WritesAQuestionMarkForWhatTheCharsetLacks() {
    QFETCH(QString, charset);
    QFETCH(QString, text);
    QFETCH(std::string, bytes);
    QCOMPARE(TextCodec(charset.toStdString()).Encode(text), bytes);
  }

  void ReadsTheLocalesText_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<std::string>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("utf-8") << "C.UTF-8" << std::string("\xe9\x80\x89") << QString("选");
    QTest::newRow("plain C as utf-8") << "C" << std::string("\xe9\x80\x89") << QString("选");
  }

  void ReadsTheLocalesText() {
    QFETCH(QString, locale);
    QFETCH(std::string, bytes);
    QFETCH(QString, text);
    // Copied, because a later setlocale call may overwrite the returned string.
    std::string previous = std::setlocale(LC_CTYPE, nullptr);
    QVERIFY(std::setlocale(LC_CTYPE, locale.toUtf8().constData()));
    QString decoded = TextCodec::ForLocale().Decode(bytes);
    // Restored before the comparison, since a failing QCOMPARE returns at once.
    std::setlocale(LC_CTYPE, previous.c_str());
    QCOMPARE(decoded, text);
  }

  void ConvertsLongTextsWhole() {
    std::string bytes;
    for (int i = 0; i < 5000; ++i) bytes += "\xe4\xbd\xa0 \xff line\r\n";
    TextCodec codec("UTF-8");
    QString text = codec.Decode(bytes);
    // Each 12-byte line gives 10 units: 你, space, escaped 0xFF, space, four letters, CR and LF.
    QCOMPARE(text.size(), 5000 * 10);
    QCOMPARE(codec.Encode(text), bytes);
  }
};

QTEST_APPLESS_MAIN(TextCodecTest)
#include "text_codec_test.moc"
