// The stored text of a text file computed without the editor must be exactly
// what loading the file into the editor and reading it back gives; the
// encoding of a text file's bytes.
#include "content/TextEncoding.h"
#include "content/TextFile.h"
#include "tests/support/EncodedTexts.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QtTest>

#include <random>

using namespace tallowmere;

class TestTextFile : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    QPlainTextEdit memo_;

    // The editor's way: the text given to it, read back with lines joined by CR LF.
    QString throughEditor(const QByteArray& bytes)
    {
        // The editor is shared by every row and round, so it is first given other text; the second
        // call then always replaces non-empty contents, even for the empty row, and nothing
        // carries over from the previous row.
        memo_.setPlainText(QStringLiteral("left from before"));
        // QString::fromUtf8 turns malformed sequences into replacement characters, so the invalid,
        // truncated, overlong and surrogate rows check that the editor-free path replaces bytes in
        // the same way.
        memo_.setPlainText(QString::fromUtf8(bytes));
        QString text = memo_.toPlainText();
        // The editor gives lines joined by a single LF, and the stored form wants CR LF; for
        // example "hello\n" reads back as "hello\n" and is returned as "hello\r\n".
        text.replace(u'\n', QStringLiteral("\r\n"));
        return text;
    }

private slots:
    // Each row is a raw byte string named after the awkward case it holds: line-end mixes, NUL
    // bytes, special Unicode characters, broken UTF-8, a byte-order mark and control characters.
    void sameAsEditor_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // Most rows need only a name and bytes; the lambda keeps each row to a single call.
        const auto row = [](const char* name, const QByteArray& bytes) { QTest::newRow(name) << bytes; };
        row("empty", QByteArray());
        row("one line", "hello");
        row("final newline", "hello\n");
        row("only newline", "\n");
        row("two newlines", "\n\n");
        row("crlf", "a\r\nb\r\n");
        row("lone cr", "a\rb\r");
        row("cr cr lf", "a\r\r\nb");
        row("lf cr", "a\n\rb");
        row("only cr", "\r");
        // The length is given because the literal holds NUL bytes, and a plain const char* would
        // end at the first of them.
        row("nul", QByteArray("a\0b\0", 4));
        // The literal is split so that the hex escape stops where intended; "b" is a hex digit and
        // would otherwise be read into the escape. The same holds for the other split literals
        // below.
        row("nbsp",
            "a\xc2\xa0"
            "b");
        row("line separator",
            "a\xe2\x80\xa8"
            "b");
        row("paragraph separator",
            "a\xe2\x80\xa9"
            "b");
        row("frame marks",
            "a\xef\xb7\x90"
            "b\xef\xb7\x91"
            "c");
        row("cr before separator",
            "a\r\xe2\x80\xa8"
            "b");
        row("invalid utf-8",
            "a\xff"
            "b\xc3"
            "\n\xe2\x82");
        row("truncated at end", "abc\xe2\x80");
        row("overlong", "\xc0\xaf\xe0\x80\xaf");
        row("surrogate encoded", "\xed\xa0\x80x");
        row("bom", "\xef\xbb\xbftext");
        row("tabs and cjk", "\t笔记 notes\t归档\r\n");
        row("astral", "\xf0\x9f\x98\x80\r\n\xf0\x9f\x98\x80");
        row("replacement char", "\xef\xbf\xbd\n");
        row("controls", "\x01\x0b\x0c\x1c\x1d\x1e\x1f\x7f\xc2\x85");
    }

    void sameAsEditor()
    {
        QFETCH(QByteArray, bytes);
        // This passes only if the text computed without the editor matches, character for
        // character, what the editor round trip gives, CR LF joins included.
        QCOMPARE(storedTextOf(bytes), throughEditor(bytes));
    }

    // Random mixes of the awkward pieces above.
    void sameAsEditorRandom()
    {
        static const char* const kPieces[] = {"a",
                                              "b",
                                              "笔",
                                              "\r",
                                              "\n",
                                              "\r\n",
                                              " ",
                                              "\t",
                                              "\xc2\xa0",
                                              "\xe2\x80\xa8",
                                              "\xe2\x80\xa9",
                                              "\xef\xb7\x90",
                                              "\xef\xb7\x91",
                                              "\xff",
                                              "\xc3",
                                              "\xe2\x82",
                                              "\xed\xa0\x80",
                                              "\xf0\x9f\x98\x80",
                                              "\xef\xbb\xbf",
                                              "\xc2\x85",
                                              "\x0b",
                                              "\x0c"};
        // A fixed seed makes every run build the same 400 strings, so a failing mix can be
        // reproduced.
        std::mt19937 rng(11);
        // The upper bound is inclusive and one past the last index. That extra value appends a NUL
        // byte, which a "\0" piece could not do because appending a C string stops at the NUL.
        std::uniform_int_distribution<int> piece(0, int(std::size(kPieces))); // the last stands for NUL
        // A length of zero is possible, so empty input also turns up among the rounds.
        std::uniform_int_distribution<int> length(0, 40);
        for (int round = 0; round < 400; ++round) {
            QByteArray bytes;
            for (int n = length(rng); n > 0; --n) {
                const int k = piece(rng);
                if (k == int(std::size(kPieces)))
                    bytes.append('\0');
                else
                    bytes.append(kPieces[k]);
            }
            // QCOMPARE returns from the slot on the first mismatch, so later rounds do not run
            // once one fails.
            QCOMPARE(storedTextOf(bytes), throughEditor(bytes));
        }
    }

    // Each encoding with a character that only it gives, marked or found.
    void decodes_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QByteArray() << QString();
        // Only the first mark is consumed as a mark; the second one stays in the text as U+FEFF
        // before the "a".
        QTest::newRow("second mark is text") << QByteArray("\xef\xbb\xbf\xef\xbb\xbf"
                                                           "a")
                                             << QStringLiteral("\ufeffa");
        // The remaining rows come from the shared table, and each supplies a name, the encoded
        // bytes and the text they must decode to.
        for (const test::EncodedText& t : test::encodedTexts())
            QTest::newRow(t.name) << t.bytes << t.text;
    }

    void decodes()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        // An empty optional means the bytes were refused; every row here must be accepted.
        const std::optional<DecodedText> decoded = decodeText(bytes);
        QVERIFY(decoded);
        QCOMPARE(decoded->text, text);
        // What it was read by gives the bytes back (the mark aside).
        QStringEncoder encoder(decoded->encoding.constData());
        // The bytes are checked with endsWith because re-encoding the decoded text leaves out any
        // leading mark, so those bytes can only be the tail of the input.
        QVERIFY(bytes.endsWith(QByteArray(encoder.encode(decoded->text))));
    }

    // Bytes that no encoding reads back unchanged stay a file's bytes.
    void refusesWhatWouldChange_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // The rows from here on hold bytes that decodeText must refuse. Sizes are given wherever
        // the literal contains NUL bytes.
        QTest::newRow("nul without a mark") << QByteArray("ab\0cd", 5);
        QTest::newRow("utf-16 without a mark") << QByteArray("h\0i\0", 4);
        QTest::newRow("utf-8 mark, then no utf-8") << QByteArray("\xef\xbb\xbf"
                                                                 "caf\xe9");
        // After a two-byte mark, a single remaining byte cannot make a whole UTF-16 unit.
        QTest::newRow("utf-16 mark, odd length") << QByteArray("\xff\xfe"
                                                               "A");
        QTest::newRow("utf-16 mark, lone surrogate") << QByteArray("\xff\xfe\x00\xd8"
                                                                   "A\0",
                                                                   6);
        QTest::newRow("utf-16 text holding nul") << QByteArray("\xff\xfe"
                                                               "A\0\0\0B\0",
                                                               8);
        QTest::newRow("utf-32 mark, beyond unicode") << QByteArray("\xff\xfe\0\0\0\0\x11\0", 8);
    }

    void refusesWhatWouldChange()
    {
        QFETCH(QByteArray, bytes);
        // Refusal is an empty optional, which leaves the caller to treat the content as plain
        // bytes.
        QVERIFY(!decodeText(bytes));
    }

    void readFailsWithReason()
    {
        QByteArray bytes = "kept";
        QString reason;
        // The path lies inside a fresh temporary directory where nothing was created, so the read
        // must fail.
        QVERIFY(!readTextFile(dir_.filePath(QStringLiteral("missing.txt")), &bytes, &reason));
        QVERIFY(!reason.isEmpty());
        // The "kept" value shows that a failed read leaves the output buffer as it was.
        QCOMPARE(bytes, QByteArray("kept"));
    }
};

int main(int argc, char* argv[])
{
    // The QApplication must exist before the test object, because that object holds a
    // QPlainTextEdit widget.
    QApplication app(argc, argv);
    TestTextFile test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_text_file.moc"
