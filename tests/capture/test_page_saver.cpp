// Saving the web view's page as a single-file archive on the real engine, and
// a page served on 127.0.0.1 added as an archive item; the wait for a page
// that never comes shows its progress dialog, and Cancel there stores nothing.

#include "content/PageSaver.h"
#include "transfer/AddItem.h"
#include "content/WebEngineView.h"
#include "tests/support/StateFixture.h"
#include "tests/support/TinyHttpServer.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QtTest>

#include <optional>

using namespace tallowmere;

namespace {
QByteArray page(const QByteArray& marker)
{
    return "<html><head><title>t</title></head><body><p>" + marker + "</p><img src=\"/dot.png\"></body></html>";
}
} // namespace

class TestPageSaver : public QObject {
    Q_OBJECT
    test::TinyHttpServer m_http;
    QTemporaryDir m_dir;

private slots:
    void initTestCase()
    {
        m_http.routes["/page"] = {200, page("CAPTUREDPAGE"), 400};
        // Answers only after every wait of the test has long ended.
        m_http.routes["/never"] = {200, page("NEVERSEEN"), 600'000};
        QVERIFY(m_http.start());
    }

    void saverRules()
    {
        CSaveAsWebbrowser saver;
        QCOMPARE(saver.saveType(), 0);
        QVERIFY(!saver.save()); // no web view
        QCOMPARE(saver.targetPath(), QStringLiteral("untitled"));

        WebEngineView web;
        web.loadDocument(page("SAVEDONCE"));
        // An empty target path is saved as "untitled.mht" in the working folder.
        const QString old = QDir::currentPath();
        QDir::setCurrent(m_dir.path());
        CSaveAsWebbrowser unnamed;
        unnamed.attach(&web);
        QVERIFY(unnamed.save());
        QDir::setCurrent(old);
        QVERIFY(QFileInfo(m_dir.filePath("untitled.mht")).size() > 0);

        // One save at a time in the whole program.
        CSaveAsWebbrowser first, second;
        first.attach(&web);
        second.attach(&web);
        first.setTargetPath(m_dir.filePath("first.mht"));
        second.setTargetPath(m_dir.filePath("second.mht"));
        QCOMPARE(first.saveType(), 1);
        std::optional<bool> secondResult;
        QTimer::singleShot(0, this, [&] {
            QVERIFY(CSaveAsWebbrowser::saveRunning());
            secondResult = second.save();
        });
        QVERIFY(first.save());
        QVERIFY(QTest::qWaitFor([&] { return secondResult.has_value(); }, 30000));
        QCOMPARE(*secondResult, false);
        QVERIFY(!QFile::exists(m_dir.filePath("second.mht")));
        QVERIFY(!CSaveAsWebbrowser::saveRunning());
    }

    // The capture of an archive: the page saved once it has loaded, its bytes
    // stored as a ".mht" item, titled from the capture source.
    void archiveItemFromServedPage()
    {
        WebEngineView web;
        web.widget()->resize(800, 600);
        web.widget()->show();
        test::StateFixture f(web);
        web.navigate(QStringLiteral("about:blank"));
        QTest::qWait(200);
        web.navigate(m_http.url("/page")); // answers late: the save must wait for it
        f.state.captureSource = QStringLiteral("Re: plans \\ notes");
        f.state.pendingExt = QStringLiteral(".pdf"); // left over from an earlier add
        f.state.pendingSize = 12345;
        QTreeWidgetItem* node = addItem(f.state, nullptr, 2, 8);
        QVERIFY(node);

        QVERIFY(QRegularExpression(QStringLiteral("^%1\\d{14}\\.mht$").arg(QRegularExpression::escape(f.tempFolder())))
                    .match(f.state.captureSource)
                    .hasMatch());
        const qint64 size = QFileInfo(f.state.captureSource).size();
        QVERIFY(size > 0);
        QCOMPARE(f.shell(QStringLiteral("select '[' || title || ']', typeid, ExtName, SizeByte, length(content), "
                                        "instr(content, cast('MIME-Version: 1.0' as blob)) > 0, "
                                        "instr(content, cast('CAPTUREDPAGE' as blob)) > 0 from paper")),
                 QStringLiteral("[ notes]|8|.mht|%1|%1|1|1").arg(size));
        QCOMPARE(nodeData(node)->ExtName, QStringLiteral(".mht"));
        QCOMPARE(nodeData(node)->SizeByte, qint32(size));
        QCOMPARE(f.tree.currentItem(), node);
    }

    // A capture of a page that does not come: after about half a second the
    // progress dialog shows over the window; its Cancel stops the load at
    // once, adds no item and leaves no archive file; the next capture works.
    void cancelWhileThePageDoesNotCome()
    {
        WebEngineView web;
        QWidget window;
        window.resize(800, 600);
        window.show();
        web.widget()->setParent(&window);
        test::StateFixture f(web);
        f.state.window = &window;
        web.navigate(QStringLiteral("about:blank"));
        QTest::qWait(200);

        web.navigate(m_http.url("/never"));
        f.state.captureSource = QStringLiteral("never there");
        QElapsedTimer clock;
        qint64 shownAt = -1;
        qint64 pressedAt = -1;
        QString label;
        QTimer watch;
        watch.setInterval(20);
        connect(&watch, &QTimer::timeout, this, [&] {
            if (pressedAt >= 0)
                return;
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* dialog = qobject_cast<QProgressDialog*>(w);
                if (!dialog || !dialog->isVisible())
                    continue;
                if (shownAt < 0) {
                    shownAt = clock.elapsed();
                    return; // pressed at the next tick, as a user would: once it is there
                }
                if (auto* text = dialog->findChild<QLabel*>())
                    label = text->text();
                QPushButton* cancel = dialog->findChild<QPushButton*>();
                QVERIFY(cancel);
                pressedAt = clock.elapsed();
                QTest::mouseClick(cancel, Qt::LeftButton);
                return;
            }
        });
        int lastProgress = 0;
        connect(&web, &WebView::progressChange, this, [&lastProgress](int progress, int) { lastProgress = progress; });
        watch.start();
        clock.start();
        QTreeWidgetItem* node = addItem(f.state, nullptr, 2, 8);
        const qint64 endedAt = clock.elapsed();
        watch.stop();

        QVERIFY(!node);
        QVERIFY2(shownAt >= 400, qPrintable(QString::number(shownAt)));
        QVERIFY(pressedAt > shownAt);
        QVERIFY2(label.contains(QStringLiteral("never there")), qPrintable(label));
        // Without Cancel the wait would run out only after 30 s.
        qInfo("dialog shown after %lld ms; the wait ended %lld ms after Cancel", shownAt, endedAt - pressedAt);
        QVERIFY2(endedAt - pressedAt < 5000, qPrintable(QString::number(endedAt - pressedAt)));
        QCOMPARE(f.panels[0].text(), QStringLiteral("The page capture was cancelled: nothing was added"));
        QCOMPARE(lastProgress, -1); // the stopped load ends the window's gauge too
        QCOMPARE(f.shell(QStringLiteral("select count(*) from paper")), QStringLiteral("0"));
        QCOMPARE(f.tree.topLevelItemCount(), 0);
        // Nothing is written later either: the stopped save is not resumed.
        QTest::qWait(500);
        QCOMPARE(QDir(f.tempFolder()).entryList(QDir::Files), QStringList());

        // The view is not stuck: the next capture waits for its page and stores it.
        web.navigate(m_http.url("/page"));
        f.state.captureSource = QStringLiteral("after cancel");
        f.clock.advance(2);
        QVERIFY(addItem(f.state, nullptr, 2, 8));
        QCOMPARE(f.shell(QStringLiteral("select title, typeid, instr(content, cast('CAPTUREDPAGE' as blob)) > 0 "
                                        "from paper")),
                 QStringLiteral("after cancel|8|1"));
        QCOMPARE(QDir(f.tempFolder()).entryList(QDir::Files).size(), 1);
    }
};

QTEST_MAIN(TestPageSaver)
#include "test_page_saver.moc"
