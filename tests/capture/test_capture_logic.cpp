// The capture string, the server switches with the activation file, page
// completion and the capture entry, over a real archive with the scripted web view.

#include "capture/CaptureEntry.h"
#include "capture/CaptureString.h"
#include "capture/PageCompletion.h"
#include "capture/ServerSwitches.h"
#include "tests/support/StateFixture.h"
#include "tests/support/FakeWebView.h"

#include <QtTest>

using namespace tallowmere;

// Each private slot is a test, and a slot named with a _data suffix fills the table that QtTest
// runs its namesake over, once per row, each column fetched by QFETCH under the same name and
// type.
class TestCaptureLogic : public QObject {
    Q_OBJECT

private slots:
    void captureString_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("title");
        // A leading optional minus and digits give the type code; the address runs up to the first
        // "()" and the title is the rest.
        QTest::newRow("page") << "7http://h/p()Title" << 7 << "http://h/p"
                              << "Title";
        QTest::newRow("archive") << "8http://h/p()A title" << 8 << "http://h/p"
                                 << "A title";
        QTest::newRow("two digits") << "12http://h()T" << 12 << "http://h"
                                    << "T";
        QTest::newRow("minus one") << "-1http://h()T" << -1 << "http://h"
                                   << "T";
        // Without "()" the whole text after the code is the title and the address is empty.
        QTest::newRow("no separator") << "8Just a title" << 8 << ""
                                      << "Just a title";
        // Only the first "()" splits, so a later one stays in the title.
        QTest::newRow("address holds ()") << "7http://h/a()b()Title" << 7 << "http://h/a"
                                          << "b()Title";
        // As the expected values show, a first character that is neither digit nor minus is
        // dropped and the code is 0; a lone minus, or a run of digits too large for the code,
        // gives 0 as well.
        QTest::newRow("no digit") << "xhttp://h()T" << 0 << "http://h"
                                  << "T";
        QTest::newRow("minus without digit") << "-http://h()T" << 0 << "http://h"
                                             << "T";
        QTest::newRow("too large") << "99999999999()T" << 0 << ""
                                   << "T";
        QTest::newRow("empty title") << "7http://h()" << 7 << "http://h"
                                     << "";
        // A "|" after the digits ends the code and is not kept, so the "5" here starts the address
        // instead of making the code 15.
        QTest::newRow("code ended by |") << "1|5http://x()T" << 1 << "5http://x"
                                         << "T";
        // Only the first "|" is taken as the code's end; the second one belongs to the address.
        QTest::newRow("| before a | address") << "4||a()T" << 4 << "|a"
                                              << "T";
    }

    void captureString()
    {
        QFETCH(QString, text);
        QFETCH(int, code);
        QFETCH(QString, address);
        QFETCH(QString, title);
        const CaptureRequest r = parseCaptureString(text);
        QCOMPARE(r.typeCode, code);
        QCOMPARE(r.address, address);
        QCOMPARE(r.title, title);
        // Round trip only for rows with a nonzero code and an address without "()", because
        // parsing splits at the first "()", so such an address would come back cut.
        if (code != 0 && !address.contains(QLatin1String("()"))) {
            const CaptureRequest back = parseCaptureString(makeCaptureString(code, address, title));
            QCOMPARE(back.address, address);
            QCOMPARE(back.title, title);
        }
    }

    // What the bridge writes reads back as the caller sent it, also when the
    // address begins with digits, which must not lengthen the type code.
    void captureStringRoundTrip_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text"); // the capture string as written
        // No "|" is written when the address starts with a letter, since nothing could join the
        // code.
        QTest::newRow("usual address") << 7 << "http://h/p"
                                       << "T"
                                       << "7http://h/p()T";
        QTest::newRow("address of digits") << 1 << "5http://x"
                                           << "T"
                                           << "1|5http://x()T";
        QTest::newRow("path of digits") << 4 << "2024/notes"
                                        << "Year"
                                        << "4|2024/notes()Year";
        QTest::newRow("two-digit code") << 12 << "34"
                                        << "T"
                                        << "12|34()T";
        QTest::newRow("minus one") << -1 << "9lives"
                                   << "T"
                                   << "-1|9lives()T";
        // An address starting with "|" also gets the separator; otherwise its own "|" would be
        // taken as the code's end and lost.
        QTest::newRow("address begins with |") << 8 << "|x"
                                               << "T"
                                               << "8||x()T";
        // An empty address needs no separator: "()" follows the code directly, and a title of
        // digits after it cannot lengthen the code.
        QTest::newRow("empty address") << 8 << ""
                                       << "5 stars"
                                       << "8()5 stars";
        QTest::newRow("title of digits and ()") << 7 << "http://h"
                                                << "1()2"
                                                << "7http://h()1()2";
    }
    void captureStringRoundTrip()
    {
        QFETCH(int, code);
        QFETCH(QString, address);
        QFETCH(QString, title);
        QFETCH(QString, text);
        QCOMPARE(makeCaptureString(code, address, title), text);
        const CaptureRequest back = parseCaptureString(text);
        QCOMPARE(back.typeCode, code);
        QCOMPARE(back.address, address);
        QCOMPARE(back.title, title);
        // Each of these fits in one argument: no "()" in the address, no NUL, and within the
        // length limit.
        QVERIFY(fitsCommandLine({address, title, code}));
    }

    // What cannot travel whole in one argument is known before a start: an
    // address holding "()", a NUL, more than one argument holds.
    void captureStringLimits()
    {
        QVERIFY(!fitsCommandLine({QStringLiteral("http://h/a()b"), QStringLiteral("T"), 7}));
        QVERIFY(!fitsCommandLine({QStringLiteral("http://h"), QStringLiteral("a") + QChar(0) + u'b', 7}));
        // The title is sized so "7", "x", "()" and the title come to exactly kMaxCaptureArgument
        // bytes; one more 'a' is one byte over.
        const QString room(kMaxCaptureArgument - QByteArray("7x()").size(), u'a');
        QVERIFY(fitsCommandLine({QStringLiteral("x"), room, 7}));
        QVERIFY(!fitsCommandLine({QStringLiteral("x"), room + u'a', 7}));
        // Swapping the last 'a' for a two-byte UTF-8 character keeps the character count but adds
        // one byte, which fails, so the limit is counted in UTF-8 bytes.
        QVERIFY(!fitsCommandLine({QStringLiteral("x"), room.chopped(1) + QChar(0xE9), 7})); // two bytes in UTF-8
        // Each NUL is replaced by U+FFFD instead of being dropped.
        QCOMPARE(withoutNul(QStringLiteral("a") + QChar(0) + QStringLiteral("b") + QChar(0)),
                 QStringLiteral("a\uFFFDb\uFFFD"));
    }

    void switches_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("expected");
        // A capture string or no arguments selects no server switch.
        QTest::newRow("none") << QStringList {} << int(ServerSwitch::None);
        QTest::newRow("capture") << QStringList {"8http://h()T"} << int(ServerSwitch::None);
        QTest::newRow("regserver") << QStringList {"/RegServer"} << int(ServerSwitch::RegServer);
        QTest::newRow("unregserver") << QStringList {"-unregserver"} << int(ServerSwitch::UnregServer);
        // Switches start with "/" or "-" and match in any case; RegServer wins over UnregServer
        // whatever their order.
        QTest::newRow("reg before unreg") << QStringList {"/UNREGSERVER", "-REGSERVER"} << int(ServerSwitch::RegServer);
        QTest::newRow("automation") << QStringList {"/Automation"} << int(ServerSwitch::Automation);
        QTest::newRow("embedding") << QStringList {"-EMBEDDING"} << int(ServerSwitch::Embedding);
        // A bare word without the prefix, or a switch with extra characters, is not recognized.
        QTest::newRow("word only") << QStringList {"Automation"} << int(ServerSwitch::None);
        QTest::newRow("longer word") << QStringList {"/Automation2"} << int(ServerSwitch::None);
    }

    void switches()
    {
        QFETCH(QStringList, args);
        QFETCH(int, expected);
        QCOMPARE(int(serverSwitch(args)), expected);
    }

    void activationFile()
    {
        QTemporaryDir dir;
        // Pointing XDG_DATA_HOME at the temporary folder makes the activation file land under it,
        // in dbus-1/services.
        qputenv("XDG_DATA_HOME", dir.path().toUtf8());
        const QString file = dir.filePath("dbus-1/services/Brambook.NewNode.service");
        QCOMPARE(activationFilePath(), file);
        QVERIFY(registerServer(QStringLiteral("/opt/my programs/it's/Tallowmere")));
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The Exec path is wrapped in single quotes, and the quote inside it is written as '\'' so
        // a shell reads the path whole, spaces included.
        QCOMPARE(f.readAll(),
                 QByteArray("[D-BUS Service]\nName=Brambook.NewNode\n"
                            "Exec='/opt/my programs/it'\\''s/Tallowmere' /Automation\n"));
        QVERIFY(unregisterServer());
        QVERIFY(!QFile::exists(file));
        // Unregistering again, with the file already gone, still reports success.
        QVERIFY(unregisterServer()); // nothing to remove is fine
        qunsetenv("XDG_DATA_HOME");
    }

    void completion_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("current"); // the selected item is the one on display
        QTest::addColumn<int>("final");
        QTest::addColumn<bool>("document"); // the document itself is stored
        // Code 7 on the displayed item becomes 5 and keeps the document; when another item is
        // displayed the code stays 7 and nothing is stored.
        QTest::newRow("7 current") << 7 << true << 5 << true;
        QTest::newRow("7 not current") << 7 << false << 7 << false;
        // Codes 9, 12, 14 and 15 become 6, 5, 10 and 13 without storing the document.
        QTest::newRow("9") << 9 << true << 6 << false;
        QTest::newRow("12") << 12 << true << 5 << false;
        QTest::newRow("14") << 14 << true << 10 << false;
        QTest::newRow("15") << 15 << true << 13 << false;
        QTest::newRow("15 not current") << 15 << false << 15 << false;
        // These codes are already final and are left unchanged.
        for (int code : {5, 6, 8, 10, 13})
            QTest::addRow("final %d", code) << code << true << code << false;
    }

    void completion()
    {
        QFETCH(int, code);
        QFETCH(bool, current);
        QFETCH(int, final);
        QFETCH(bool, document);
        FakeWebView web;
        test::StateFixture f(web);
        // A second item with code 4 is added so the test can check that completion touches only
        // the node it is given.
        QTreeWidgetItem* node = f.addItem(QStringLiteral("2024-01-01 00:00:01"), QStringLiteral("T"), code);
        f.addItem(QStringLiteral("2024-01-01 00:00:02"), QStringLiteral("Other"), 4);
        f.tree.setCurrentItem(node);
        // When the row says not current, the state's current id points at the other item.
        f.state.currentItemId = current ? nodeData(node)->ID : QStringLiteral("2024-01-01 00:00:02");
        web.document = "<html><body><p>the page</p></body></html>";
        web.text = QStringLiteral("the page");
        web.finishLoad();
        completePage(f.state, nodeData(node));
        const bool changed = final != code;
        QCOMPARE(nodeData(node)->typeid_, QString::number(final));
        // The expected row is code|text|content length|size: the page text is stored only when the
        // code changed, and the content length and SizeByte both equal the document's byte size
        // only when the document is stored, else 0; for "7 current" that gives "5|the page|N|N"
        // with N the document's size.
        QCOMPARE(f.shell("select typeid || '|' || coalesce(plaintext, '') || '|' || coalesce(length(content), 0) "
                         "|| '|' || SizeByte from paper where id = '2024-01-01 00:00:01'"),
                 QStringLiteral("%1|%2|%3|%3")
                     .arg(final)
                     .arg(changed ? "the page" : "")
                     .arg(document ? web.document.size() : 0));
        // The other item's text stays empty.
        QCOMPARE(f.shell("select coalesce(plaintext, '') from paper where id = '2024-01-01 00:00:02'"), QString());
        // Only checks that a null node is accepted without effect.
        completePage(f.state, nullptr); // nothing selected: nothing happens
    }

    // A document that completes while a capture is being added completes the
    // new item once it exists, not the one selected during the add.
    void heldWhileAdding()
    {
        FakeWebView web;
        test::StateFixture f(web);
        QTreeWidgetItem* before = f.addItem(QStringLiteral("2024-01-01 00:00:01"), QStringLiteral("Before"), 9);
        f.tree.setCurrentItem(before);
        f.state.currentItemId = QStringLiteral("2024-01-01 00:00:01");
        web.document = "<html><body>captured</body></html>";
        web.text = QStringLiteral("captured");
        int completions = 0;
        CaptureEntry* entry = nullptr;
        // The first callback adds the item for the requested code; the second runs completion on
        // whatever is selected when the entry decides the document is complete.
        CaptureEntry capture(
            f.state,
            [&](qint32 code) {
                QCOMPARE(code, 7);
                // Finishing the load inside the add fires documentComplete while the entry is
                // still adding, so the entry has to hold it until the add returns.
                web.finishLoad(); // the page loads while the add waits
                // The new item's title is taken from state.captureSource, which by then holds the
                // requested title, "Captured".
                QTreeWidgetItem* added = f.addItem(QStringLiteral("2024-01-01 00:00:02"), f.state.captureSource, code);
                f.state.currentItemId = QStringLiteral("2024-01-01 00:00:02");
                f.tree.setCurrentItem(added);
            },
            [&] {
                ++completions;
                completePage(f.state, nodeData(f.tree.currentItem()));
            });
        entry = &capture;
        // The web view's completion reaches the entry through this connection, so the entry
        // decides whether to complete now or later.
        connect(&web, &WebView::documentComplete, this, [&] { entry->documentComplete(); });
        capture.addNode({QStringLiteral("http://h/p"), QStringLiteral("Captured"), 7});
        QCOMPARE(web.navigations, QStringList {"http://h/p"});
        QCOMPARE(completions, 1);
        QVERIFY(!capture.adding());
        // Had the held completion gone to "Before", its code 9 would have become 6; it stays 9,
        // while the captured item goes from 7 to 5 with its text.
        QCOMPARE(f.shell("select title || '|' || typeid || '|' || coalesce(plaintext, '') from paper order by id"),
                 QStringLiteral("Before|9|\nCaptured|5|captured"));
        // After the capture, the state's webFlag is set.
        QVERIFY(f.state.webFlag);
    }
};

QTEST_MAIN(TestCaptureLogic)
#include "test_capture_logic.moc"
