// Page completion in the main window on the real web engine: pages imported
// from disk get their text and final type code the first time they are shown;
// a captured page waits until it is the item on display, and its completion
// stays with it when an automation call adds another item meanwhile.

#include "app/MainForm.h"
#include "catalog/NodeData.h"
#include "content/WebEngineView.h"
#include "tests/support/ArchiveFixture.h"
#include "tests/support/ScriptedPrompter.h"
#include "tests/support/TinyHttpServer.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QScopeGuard>

#include <QTreeWidget>
#include <QtTest>

using namespace tallowmere;

namespace {

QByteArray html(const char* marker)
{
    return QByteArray("<html><body><p>\n") + marker + "\n</p></body></html>";
}

QByteArray mhtml(const char* marker)
{
    return QByteArray("From: <Saved by Blink>\r\nSubject: t\r\nMIME-Version: 1.0\r\n"
                      "Content-Type: multipart/related; type=\"text/html\"; boundary=\"B\"\r\n\r\n"
                      "--B\r\nContent-Type: text/html\r\nContent-Transfer-Encoding: 8bit\r\n"
                      "Content-Location: http://example.invalid/\r\n\r\n")
        + html(marker) + "\r\n--B--\r\n";
}

// AddNode called over the session bus by a client connection of its own, as
// another program calls it; the reply is waited for with the event loop going.
QDBusPendingCall addNode(QDBusConnection& client, const QString& address, const QString& title, int type)
{
    // The call is addressed by the service's bus name, object path and interface, so it reaches
    // only a window that has claimed that name.
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("Brambook.NewNode"), QStringLiteral("/NewNode"),
                                                       QStringLiteral("Brambook.INewNode"), QStringLiteral("AddNode"));
    // The list holds the address first and the title after, and the type code travels beside the
    // list as a separate argument.
    call.setArguments({QVariantList {address, title}, type});
    return client.asyncCall(call, 60000);
}

QString replyOf(QDBusPendingCall call)
{
    // qWaitFor keeps events flowing, which lets the window in this same process serve the call;
    // after 60 s the text "no reply" is returned instead.
    if (!QTest::qWaitFor([&] { return call.isFinished(); }, 60000))
        return QStringLiteral("no reply");
    const QDBusMessage reply = call.reply();
    // A normal reply gives its first argument as text, so a result of 1 compares as "1"; an error
    // reply gives its message instead, so a failed comparison shows why.
    return reply.type() == QDBusMessage::ReplyMessage ? reply.arguments().value(0).toString() : reply.errorMessage();
}

QTreeWidgetItem* findNode(QTreeWidget* tree, const QString& title)
{
    // The search matches exactly and looks at every level of the tree, and only the first hit is
    // used, so every title in these tests has to be unique.
    const auto found = tree->findItems(title, Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? nullptr : found.first();
}

} // namespace

// The first two tests share one window and archive built in initTestCase, so the rows they expect
// stay in place between them; the last test builds its own window and archive.
class TestCompletionWeb : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    test::ScriptedPrompter m_prompter;
    std::unique_ptr<TForm_Main> m_window;

    // The archive sits in the program folder given to the window, so both the window and the shell
    // queries read and write the same file.
    QString archive() const { return m_dir.filePath(QStringLiteral("bbk.dat")); }
    // The semicolon is appended to the query, and the shell's standard output comes back as text,
    // so every value is compared as a string.
    QString shell(const QString& sql) const { return test::runShell(archive(), sql + u';').out; }

    // The node is made current and then Return is pressed on the tree; selecting it alone does not
    // put an item on display, as capturedPageWaitsForItsShow relies on.
    void show(const QString& title)
    {
        QTreeWidgetItem* node = findNode(m_window->TreeView_Main, title);
        QVERIFY(node);
        m_window->TreeView_Main->setCurrentItem(node);
        QTest::keyClick(m_window->TreeView_Main, Qt::Key_Return);
    }

private slots:
    void initTestCase()
    {
        createArchive(archive());
        const auto db = Connection::open(archive());
        // Each Row is one paper row: its title, the typeid it starts with, its extension and its
        // raw content.
        struct Row {
            const char* title;
            int code;
            const char* ext;
            QByteArray content;
        };
        // The first four rows serve firstShow; Shown5 and Waiting7 serve
        // capturedPageWaitsForItsShow. Each marker is unique, so instr finds only its own page's
        // text.
        const Row rows[] = {
            {"Archive9", 9, ".mht", mhtml("TEXTNINE")},   {"Page12", 12, ".htm", html("TEXTTWELVE")},
            {"Page14", 14, ".htm", html("TEXTFOURTEEN")}, {"Page15", 15, ".htm", html("TEXTFIFTEEN")},
            {"Shown5", 5, ".htm", html("TEXTFIVE")},      {"Waiting7", 7, ".htm", html("TEXTSEVEN")},
        };
        // i is both the id's last digit and the indexid, which keeps the ids distinct; for example
        // Shown5 is inserted with i = 4, so its id ends in "04".
        int i = 0;
        for (const Row& r : rows) {
            // The content goes in as a hex blob literal, and SizeByte is set to its byte count.
            db->exec(QStringLiteral("insert into paper(id,title,ParentPaperID,indexid,typeid,ExtName,SizeByte,content) "
                                    "values('2024-01-01 00:00:0%1','%2','0',%1,%3,'%4',%5,X'%6')")
                         .arg(i)
                         .arg(QLatin1String(r.title))
                         .arg(r.code)
                         .arg(QLatin1String(r.ext))
                         .arg(r.content.size())
                         .arg(QString::fromLatin1(r.content.toHex())));
            ++i;
        }
        MainFormOptions o;
        o.programFolder = m_dir.path() + u'/';
        // The temp folder is created before the window is built, so it already exists when the
        // window gets its path.
        QDir(m_dir.path()).mkpath(QStringLiteral("temp"));
        o.tempFolder = m_dir.filePath(QStringLiteral("temp")) + u'/';
        o.prompter = &m_prompter;
        m_window = std::make_unique<TForm_Main>(std::move(o));
        m_window->show();
        // The test waits until the window is on screen before any key press or web load is
        // attempted.
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    // Each row gives a title, the typeid expected after the first show, and the marker expected in
    // plaintext.
    void firstShow_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("final");
        QTest::addColumn<QString>("marker");
        QTest::newRow("9") << "Archive9"
                           << "6"
                           << "TEXTNINE";
        QTest::newRow("12") << "Page12"
                            << "5"
                            << "TEXTTWELVE";
        QTest::newRow("14") << "Page14"
                            << "10"
                            << "TEXTFOURTEEN";
        QTest::newRow("15") << "Page15"
                            << "13"
                            << "TEXTFIFTEEN";
    }

    void firstShow()
    {
        QFETCH(QString, title);
        QFETCH(QString, final);
        QFETCH(QString, marker);
        show(title);
        // Completion happens asynchronously once the engine has loaded the page, so the tree
        // node's typeid is polled for up to 30 s until it reaches final.
        QTRY_COMPARE_WITH_TIMEOUT(nodeData(findNode(m_window->TreeView_Main, title))->typeid_, final, 30000);
        // The database has to agree with the tree: for Page12 the result is "5|1", meaning typeid
        // 5 and TEXTTWELVE found in plaintext.
        QCOMPARE(
            shell(QStringLiteral("select typeid || '|' || (instr(plaintext, '%1') > 0) from paper where title = '%2'")
                      .arg(marker, title)),
            final + QStringLiteral("|1"));
    }

    // Selected while another item is on display: not completed; shown: completed.
    void capturedPageWaitsForItsShow()
    {
        show(QStringLiteral("Shown5"));
        // Shown5 was inserted with i = 4, so its id ends in "04" once it is the displayed item.
        QTRY_VERIFY_WITH_TIMEOUT(m_window->state().currentItemId == QStringLiteral("2024-01-01 00:00:04"), 30000);
        QTest::qWait(500);
        // Only the selection moves here, with no Return, so Waiting7 becomes current while Shown5
        // stays on display.
        m_window->TreeView_Main->setCurrentItem(findNode(m_window->TreeView_Main, QStringLiteral("Waiting7")));
        // The completion handler is called directly, as the web view would call it; Waiting7 is
        // not on display, so it must be left untouched.
        m_window->CppWebBrowserDocumentComplete(QString(), true);
        // coalesce turns a null plaintext into an empty string, so "7|" means the typeid is
        // unchanged and no text was stored.
        QCOMPARE(shell(QStringLiteral(
                     "select typeid || '|' || coalesce(plaintext, '') from paper where title = 'Waiting7'")),
                 QStringLiteral("7|"));
        QCOMPARE(nodeData(findNode(m_window->TreeView_Main, QStringLiteral("Waiting7")))->typeid_, QStringLiteral("7"));

        // Once it is shown, the same item gets its text and its typeid moves from 7 to 5.
        show(QStringLiteral("Waiting7"));
        QTRY_COMPARE_WITH_TIMEOUT(shell(QStringLiteral("select typeid || '|' || (instr(plaintext, 'TEXTSEVEN') > 0) "
                                                       "from paper where title = 'Waiting7'")),
                                  QStringLiteral("5|1"), 30000);
    }

    // A page captured by address completes once it has loaded, by which time
    // the web view may be waited for while another call adds a text item: the
    // page and its final code go to the captured item, never to the new one.
    void completionStaysWithItsItem()
    {
        QVERIFY2(QDBusConnection::sessionBus().isConnected(), "needs a session bus (dbus-run-session)");
        // A separate archive means the final query sees only the two rows that this test adds.
        QTemporaryDir dir;
        const QString db = dir.filePath(QStringLiteral("bbk.dat"));
        createArchive(db);
        test::TinyHttpServer http;
        // Large enough that handing out its document takes the web view a while.
        QByteArray body = "<html><head><title>Captured</title></head><body><p>\nCAPTUREDMARKER\n</p>";
        // The body is padded with paragraphs until it reaches at least 2,000,000 bytes.
        while (body.size() < 2'000'000)
            body += "<p>a paragraph of the captured page, one of many</p>\n";
        http.routes["/page"] = {200, body + "</body></html>", 300, {}};
        http.routes["/other"] = {200, "<p>OTHERMARKER</p>", 0, {}};
        QVERIFY(http.start());

        // The view is made here so that a handler can be connected to it before the window takes
        // it over through the options.
        auto web = std::make_unique<WebEngineView>();
        // A named connection of its own sends the calls as another program would; the guard below
        // disconnects it on every way out of the test.
        QDBusConnection client = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("client"));
        const auto disconnect = qScopeGuard([] { QDBusConnection::disconnectFromBus(QStringLiteral("client")); });
        QVERIFY(client.isConnected());
        // Connected before the window's own handler: the call goes out as the
        // page completes and arrives while the completion waits for the view.
        QDBusPendingCall second = QDBusPendingCall::fromCompletedCall(QDBusMessage());
        bool sent = false;
        connect(web.get(), &WebView::documentComplete, this, [&](const QString& address, bool) {
            // sent makes the second AddNode go out only once, and only for the captured page's
            // address.
            if (!sent && address.endsWith(QLatin1String("/page"))) {
                sent = true;
                second = addNode(client, http.url(QStringLiteral("/other")), QStringLiteral("Note"), 4);
            }
        });
        MainFormOptions o;
        o.programFolder = dir.path() + u'/';
        QDir(dir.path()).mkpath(QStringLiteral("temp"));
        o.tempFolder = dir.filePath(QStringLiteral("temp")) + u'/';
        o.prompter = &m_prompter;
        o.webView = std::move(web);
        TForm_Main window(std::move(o));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The window has to own the bus name before AddNode can reach it.
        QVERIFY(window.claimAutomationService());

        QCOMPARE(replyOf(addNode(client, http.url(QStringLiteral("/page")), QStringLiteral("Captured"), 7)),
                 QStringLiteral("1"));
        QTRY_VERIFY_WITH_TIMEOUT(sent, 30000);
        QCOMPARE(replyOf(second), QStringLiteral("1"));
        // Each row reads title|typeid|, then two digits: whether the marker is in content, then
        // whether it is in plaintext. "Captured|5|11" means it is in both; "Note|4|00" means it is
        // in neither.
        const QString rows = QStringLiteral(
            "select title || '|' || typeid || '|' || (instr(coalesce(content, ''), cast('CAPTUREDMARKER' as blob)) > 0)"
            " || (instr(coalesce(plaintext, ''), 'CAPTUREDMARKER') > 0) from paper order by title");
        QTRY_COMPARE_WITH_TIMEOUT(test::runShell(db, rows + u';').out, QStringLiteral("Captured|5|11\nNote|4|00"),
                                  30000);
        // The tree nodes have to carry the same final codes as the database rows.
        QCOMPARE(nodeData(findNode(window.TreeView_Main, QStringLiteral("Captured")))->typeid_, QStringLiteral("5"));
        QCOMPARE(nodeData(findNode(window.TreeView_Main, QStringLiteral("Note")))->typeid_, QStringLiteral("4"));
        window.close();
    }
};

QTEST_MAIN(TestCompletionWeb)
#include "test_completion_web.moc"
