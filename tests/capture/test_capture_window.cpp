// Captures that reach the main window: through its automation service on a
// private session bus, called by gdbus as a real client, and through the
// command line, over a real archive with the scripted web view.

#include "app/MainForm.h"
#include "tests/support/ArchiveFixture.h"
#include "tests/support/ScriptedPrompter.h"
#include "tests/support/WindowFixture.h"

#include <QDBusConnection>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QStackedWidget>
#include <QtTest>

using namespace tallowmere;

namespace {

QString gdbusAddNode(const QString& list, int type)
{
    QProcess p;
    p.start(QStringLiteral("gdbus"),
            {"call", "--session", "-d", "Brambook.NewNode", "-o", "/NewNode", "-m", "Brambook.INewNode.AddNode", "--",
             list, QString::number(type)});
    if (!QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, 30000))
        p.kill();
    return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError()).trimmed();
}

} // namespace

class TestCaptureWindow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(QDBusConnection::sessionBus().isConnected(), "needs a session bus (dbus-run-session)");
    }

    void directoryCapture_data()
    {
        QTest::addColumn<bool>("overTheBus"); // else on the command line
        QTest::newRow("AddNode") << true;
        QTest::newRow("command line") << false;
    }

    // A directory captured with code 11 is imported below its own item, a text
    // item that starts empty like one made from the New Item dialog; the
    // window ends on that item's text, so the gauge does not lie over the
    // status bar's second panel.
    void directoryCapture()
    {
        QFETCH(bool, overTheBus);
        test::ArchiveFolder archive;
        QTemporaryDir source;
        for (const char* name : {"notes.txt", "page.htm"}) {
            QFile f(source.filePath(QLatin1String(name)));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("some text");
        }
        test::ScriptedPrompter prompter;
        const QString capture = QStringLiteral("11()") + source.path();
        auto form = test::makeWindow(archive.folder(), &prompter, nullptr, overTheBus ? QString() : capture);
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        if (overTheBus) {
            QVERIFY(form->claimAutomationService());
            form->Memo->setPlainText(QStringLiteral("text of the item shown before"));
            QCOMPARE(gdbusAddNode(QStringLiteral("[<''>, <'%1'>]").arg(source.path()), 11), QStringLiteral("(1,)"));
        }

        const QString dirName = QFileInfo(source.path()).fileName();
        QCOMPARE(test::runShell(archive.path,
                                QStringLiteral("select group_concat(title, ' ') from (select title from paper "
                                               "where ParentPaperID <> '0' order by title); "
                                               "select title || '|' || typeid || '|' || coalesce(plaintext, '') "
                                               "from paper where ParentPaperID = '0';"))
                     .out,
                 QStringLiteral("notes.txt page.htm\n%1|4|").arg(dirName));
        QCOMPARE(form->Panel2->currentWidget(), form->Memo);
        QVERIFY(!form->state().webFlag);
        QVERIFY(!form->CGauge1->isVisible());
        QVERIFY(form->state().statusPanels[1]->isVisible());
        form->close();
    }
};

QTEST_MAIN(TestCaptureWindow)
#include "test_capture_window.moc"
