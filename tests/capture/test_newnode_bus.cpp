// The automation service on a private session bus, called by gdbus as a real
// client: what AddNode hands to the capture entry, what it refuses, calls that
// arrive while one is served, and the close warning.

#include "capture/NewNodeImpl.h"
#include "common/Progress.h"
#include "tests/support/FakeProgress.h"
#include "tests/support/ScriptedPrompter.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QProcess>
#include <QXmlStreamReader>
#include <QtTest>

using namespace tallowmere;

namespace {

// out holds the reply as gdbus prints it, such as "(1,)"; err holds the error name and its
// message.
struct Call {
    QString out;
    QString err;
};

// gdbus call, waited for while this process's event loop serves the call.
Call gdbusAddNode(const QString& list, int type)
{
    // list is written in GVariant text form for the av argument; the wait keeps this process's
    // event loop running so the service here can answer, and gdbus is killed after 30 s.
    QProcess p;
    p.start(QStringLiteral("gdbus"),
            {"call", "--session", "-d", "Brambook.NewNode", "-o", "/NewNode", "-m", "Brambook.INewNode.AddNode", "--",
             list, QString::number(type)});
    if (!QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, 30000))
        p.kill();
    return {QString::fromUtf8(p.readAllStandardOutput()).trimmed(),
            QString::fromUtf8(p.readAllStandardError()).trimmed()};
}

// Every method of an introspection text: interface.method(direction type name)...
QStringList methods(const QByteArray& xml)
{
    // Each method element starts an entry named after the last interface seen, and each arg
    // element after it is appended to the latest entry; args that come before any method are
    // skipped.
    QStringList found;
    QString interface;
    QXmlStreamReader reader(xml);
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        const auto a = reader.attributes();
        if (reader.name() == QLatin1String("interface"))
            interface = a.value("name").toString();
        else if (reader.name() == QLatin1String("method"))
            found << interface + u'.' + a.value("name").toString();
        else if (reader.name() == QLatin1String("arg") && !found.isEmpty())
            found.last() += QStringLiteral("(%1 %2 %3)").arg(a.value("direction"), a.value("type"), a.value("name"));
    }
    return found;
}

QString describe(const CaptureRequest& r)
{
    const QString call = QStringLiteral("%1|%2|%3").arg(r.address, r.title).arg(r.typeCode);
    return r.page ? call + u'|' + QString::fromUtf8(*r.page) + u'|' + r.pageText : call;
}

Call gdbusAddCapture(const QString& path, const QString& kind)
{
    // Works like gdbusAddNode but calls AddCapture, with a fixed url and title.
    QProcess p;
    p.start(QStringLiteral("gdbus"),
            {"call", "--session", "-d", "Brambook.NewNode", "-o", "/NewNode", "-m", "Brambook.INewNode.AddCapture",
             "--", path, kind, "http://h/p", "Title"});
    if (!QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, 30000))
        p.kill();
    return {QString::fromUtf8(p.readAllStandardOutput()).trimmed(),
            QString::fromUtf8(p.readAllStandardError()).trimmed()};
}

} // namespace

// One service serves every test; each capture it hands over is recorded in m_captured, and
// m_during lets a test run code while a call is still being served.
class TestNewNodeBus : public QObject {
    Q_OBJECT

    QStringList m_captured;
    std::function<void(const CaptureRequest&)> m_during; // runs inside a capture
    std::unique_ptr<TNewNodeImpl> m_service;

private slots:
    void initTestCase()
    {
        QVERIFY2(QDBusConnection::sessionBus().isConnected(), "needs a session bus (dbus-run-session)");
        // The callback records the request first and only then runs m_during, so m_during already
        // sees its own entry in m_captured.
        m_service = std::make_unique<TNewNodeImpl>([this](const CaptureRequest& r) {
            m_captured << describe(r);
            if (m_during)
                m_during(r);
        });
        QVERIFY(m_service->claim());
        // The name is ours alone.
        TNewNodeImpl second([](const CaptureRequest&) {});
        // While the first instance holds the name, a second one cannot claim it.
        QVERIFY(!second.claim());
    }

    void init()
    {
        // init runs before every data row, so neither captures nor a hook carry over from one row
        // to the next.
        m_captured.clear();
        m_during = nullptr;
    }

    // The live interface is the one kept in the repository.
    void introspection()
    {
        QProcess p;
        p.start(QStringLiteral("gdbus"),
                {"introspect", "--session", "--xml", "-d", "Brambook.NewNode", "-o", "/NewNode"});
        QVERIFY(QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, 30000));
        const QStringList live = methods(p.readAllStandardOutput());
        // TM_SOURCE_DIR has to point at the source tree that holds the kept interface file.
        QFile xml(qEnvironmentVariable("TM_SOURCE_DIR") + QStringLiteral("/capture/Brambook.INewNode.xml"));
        QVERIFY(xml.open(QIODevice::ReadOnly));
        const QStringList kept = methods(xml.readAll());
        // The kept file must list exactly these four methods in this order. The live interface
        // only has to contain each of them, so it may list more.
        QCOMPARE(
            kept,
            (QStringList {"Brambook.INewNode.AddNode(in av pList)(in i pType)(out i result)", "Brambook.INewNode.Raise",
                          "Brambook.INewNode.ArchivePath(out s path)",
                          "Brambook.INewNode.AddCapture(in s path)(in s kind)(in s url)(in s title)(out i result)"}));
        for (const QString& method : kept)
            QVERIFY(live.contains(method));
    }

    // One element makes the title fall back to the address; with three elements the first and last
    // are used; scalars of any kind are turned into text and nested variants are unwrapped.
    void addNode_data()
    {
        QTest::addColumn<QString>("list");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("reply");    // gdbus's output, or the error name
        QTest::addColumn<QString>("captured"); // address|title|type, empty when nothing
        QTest::newRow("two") << "[<'http://h/p'>, <'Title'>]" << 7 << "(1,)"
                             << "http://h/p|Title|7";
        QTest::newRow("one element") << "[<'http://h/p'>]" << 8 << "(1,)"
                                     << "http://h/p|http://h/p|8";
        QTest::newRow("middle ignored") << "[<'a'>, <'b'>, <'c'>]" << 12 << "(1,)"
                                        << "a|c|12";
        QTest::newRow("minus one") << "[<'a'>, <'t'>]" << -1 << "(1,)"
                                   << "a|t|-1";
        QTest::newRow("any code") << "[<'a'>, <'t'>]" << 2147483647 << "(1,)"
                                  << "a|t|2147483647";
        QTest::newRow("not text") << "[<int32 42>, <true>]" << 7 << "(1,)"
                                  << "42|true|7";
        QTest::newRow("double and bytes") << "[<2.5>, <b'bytes'>]" << 7 << "(1,)"
                                          << "2.5|bytes|7";
        QTest::newRow("bytes holding a NUL")
            << "[<[byte 0x61, 0x00, 0x62]>, <[byte 0x63, 0x00, 0x64, 0x00]>]" << 7 << "(1,)"
            << "a\uFFFDb|c\uFFFDd|7";
        QTest::newRow("variant in variant") << "[<<'a'>>, <<'t'>>]" << 7 << "(1,)"
                                            << "a|t|7";
        // Lists inside the list get the answer 0 with nothing captured, whereas the InvalidArgs
        // rows below make the call itself fail.
        QTest::newRow("list of lists") << "[<['a', 'b']>, <['c', 'd']>]" << 8 << "(0,)"
                                       << "";
        QTest::newRow("one list inside") << "[<'a'>, <[<'b'>]>]" << 8 << "(0,)"
                                         << "";
        QTest::newRow("empty") << "@av []" << 7 << "InvalidArgs"
                               << "";
        QTest::newRow("dictionary title") << "[<'a'>, <{'k': 'v'}>]" << 7 << "InvalidArgs"
                                          << "";
        QTest::newRow("structure address") << "[<('a', 1)>, <'t'>]" << 7 << "InvalidArgs"
                                           << "";
    }

    void addNode()
    {
        QFETCH(QString, list);
        QFETCH(int, type);
        QFETCH(QString, reply);
        QFETCH(QString, captured);
        const Call c = gdbusAddNode(list, type);
        // A reply that starts with "(" is gdbus's printed result; anything else is an error name
        // to look for in stderr.
        if (reply.startsWith(u'('))
            QCOMPARE(c.out, reply);
        else
            QVERIFY2(c.err.contains(reply), qPrintable(c.err));
        // Any call hands over at most one capture.
        QCOMPARE(m_captured, captured.isEmpty() ? QStringList() : QStringList {captured});
    }

    // A page handed over in a file of the runtime folder: taken and removed;
    // a file anywhere else, of another name or behind a link is refused and
    // left alone, so no caller can make the program read or remove a file.
    void addCapture_data()
    {
        QTest::addColumn<QString>("where"); // the file's name: in "run/", or "elsewhere/"
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("captured");
        QTest::addColumn<bool>("fileKept");
        QTest::newRow("archive") << "run/snagwick-a.capture" << QByteArray("MIME archive") << "archive"
                                 << "(1,)"
                                 << "http://h/p|Title|8|MIME archive|" << false;
        // The text form is a byte count on the first line followed by that many page bytes, and
        // the rest is the text; "<p>hi</p>" is 9 bytes, which leaves "hi\nthere" as the text.
        QTest::newRow("text") << "run/snagwick-b.capture" << QByteArray("9\n<p>hi</p>hi\nthere") << "text"
                              << "(1,)"
                              << "http://h/p|Title|5|<p>hi</p>|hi\nthere" << false;
        QTest::newRow("empty text") << "run/snagwick-c.capture" << QByteArray("0\n") << "text"
                                    << "(1,)"
                                    << "http://h/p|Title|5||" << false;
        // The count of 99 is more than the 3 bytes that follow, so the call is refused, yet the
        // file is still removed.
        QTest::newRow("text of the wrong form") << "run/snagwick-d.capture" << QByteArray("99\n<p>") << "text"
                                                << "InvalidArgs"
                                                << "" << false;
        QTest::newRow("other kind") << "run/snagwick-e.capture" << QByteArray("x") << "mail"
                                    << "InvalidArgs"
                                    << "" << true;
        QTest::newRow("other name") << "run/notes.txt" << QByteArray("x") << "archive"
                                    << "InvalidArgs"
                                    << "" << true;
        QTest::newRow("other folder") << "elsewhere/snagwick-f.capture" << QByteArray("x") << "archive"
                                      << "InvalidArgs"
                                      << "" << true;
        // The link itself sits in run, but its target in elsewhere must survive.
        QTest::newRow("link") << "run/snagwick-link" << QByteArray("x") << "archive"
                              << "InvalidArgs"
                              << "" << true;
        QTest::newRow("missing") << "run/snagwick-none" << QByteArray() << "archive"
                                 << "InvalidArgs"
                                 << "" << false;
    }

    void addCapture()
    {
        QFETCH(QString, where);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, kind);
        QFETCH(QString, reply);
        QFETCH(QString, captured);
        QFETCH(bool, fileKept);
        QTemporaryDir root;
        QVERIFY(QDir().mkpath(root.filePath("run")) && QDir().mkpath(root.filePath("elsewhere")));
        // The run folder is made readable, writable and searchable by its owner only.
        QFile::setPermissions(root.filePath("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", root.filePath("run").toUtf8());
        // The guard puts XDG_RUNTIME_DIR back even when a check fails before the end of the test.
        const auto restore = qScopeGuard([&] { qputenv("XDG_RUNTIME_DIR", runtime); });

        const QString file = root.filePath(where);
        QString written = file;
        // For the link row the bytes go to the target, and written follows them there, so the last
        // check looks at the target.
        if (where.endsWith(QLatin1String("link"))) {
            written = root.filePath("elsewhere/target");
            QVERIFY(QFile::link(written, file));
        }
        if (!where.endsWith(QLatin1String("none"))) {
            QFile out(written);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(bytes);
        }
        const Call c = gdbusAddCapture(file, kind);
        if (reply.startsWith(u'('))
            QCOMPARE(c.out, reply);
        else
            QVERIFY2(c.err.contains(reply) && c.err.contains(QLatin1String("Nothing was stored")), qPrintable(c.err));
        QCOMPARE(m_captured, captured.isEmpty() ? QStringList() : QStringList {captured});
        QCOMPARE(QFileInfo::exists(written), fileKept);
    }

    // A call arriving while another one waits is served after it, and both
    // callers get their answer; closing meanwhile is warned about and, on Yes,
    // happens once both are served.
    void oneAtATimeAndCloseWarning()
    {
        test::ScriptedPrompter prompter;
        int closes = 0;
        QProcess second;
        bool secondStarted = false;
        // The hook acts only for the first call: it starts the second call and waits 1.5 s with
        // events flowing, and the second call must still be unserved at that point.
        m_during = [&](const CaptureRequest& r) {
            if (r.title != QLatin1String("first"))
                return;
            second.start(QStringLiteral("gdbus"),
                         {"call", "--session", "-d", "Brambook.NewNode", "-o", "/NewNode", "-m",
                          "Brambook.INewNode.AddNode", "--", "[<'b'>, <'second'>]", "8"});
            secondStarted = true;
            // Wait inside the call, as the page saver does, until the second call is queued.
            QTest::qWait(1500);
            QCOMPARE(m_captured.size(), 1);
            QVERIFY(m_service->serving());
            prompter.answers = {false};
            // The answer No refuses to close. Yes also returns false while a call is served, but
            // it leaves a close to run later, which is why closes reaches 1 only after both calls.
            QVERIFY(!m_service->approveClose(prompter, nullptr, [&] { ++closes; }));
            prompter.answers = {true};
            QVERIFY(!m_service->approveClose(prompter, nullptr, [&] { ++closes; }));
        };
        // The first call returns only after the hook has finished.
        QCOMPARE(gdbusAddNode(QStringLiteral("[<'a'>, <'first'>]"), 7).out, QStringLiteral("(1,)"));
        QVERIFY(secondStarted);
        QVERIFY(QTest::qWaitFor([&] { return second.state() == QProcess::NotRunning; }, 30000));
        QCOMPARE(QString::fromUtf8(second.readAllStandardOutput()).trimmed(), QStringLiteral("(1,)"));
        // The captures arrive in order: the first call's, then the second's.
        QCOMPARE(m_captured, (QStringList {"a|first|7", "b|second|8"}));
        QTRY_COMPARE(closes, 1);
        const QString warning = QStringLiteral(
            "COM Server Warning: There are still active COM objects in this application.  One or more clients may have "
            "references to these objects, so manually closing this application may cause those client application(s) "
            "to fail.\n\nAre you sure you want to close this application?");
        // Each approveClose made while a call is being served asks once, which makes two warnings
        // here.
        QCOMPARE(prompter.warnings, (QStringList {warning, warning}));
        // Nothing served: closing needs no question.
        QVERIFY(m_service->approveClose(prompter, nullptr, [] {}));
        QCOMPARE(prompter.warnings.size(), 2);
    }

    // A call that arrives during long work (whose events keep flowing) waits
    // for the work to end, then is served and answered.
    void waitsForLongWork()
    {
        QProcess call;
        {
            test::FakeProgress progress;
            // The work counts as running for as long as the scope is alive.
            ProgressScope work(&progress, nullptr, QStringLiteral("Importing"));
            QVERIFY(longWorkRunning());
            call.start(QStringLiteral("gdbus"),
                       {"call", "--session", "-d", "Brambook.NewNode", "-o", "/NewNode", "-m",
                        "Brambook.INewNode.AddNode", "--", "[<'c'>, <'during'>]", "7"});
            // The service reports that it is serving as soon as the call arrives, yet it holds the
            // capture back while the work runs.
            QVERIFY(QTest::qWaitFor([&] { return m_service->serving(); }, 10000));
            QTest::qWait(300);
            QVERIFY(m_captured.isEmpty());
            // gdbus is still waiting, so the call has not been answered yet.
            QCOMPARE(call.state(), QProcess::Running);
        }
        // Leaving the scope ends the work, and the call that was held back is then served.
        QVERIFY(!longWorkRunning());
        QVERIFY(QTest::qWaitFor([&] { return call.state() == QProcess::NotRunning; }, 30000));
        QCOMPARE(QString::fromUtf8(call.readAllStandardOutput()).trimmed(), QStringLiteral("(1,)"));
        QCOMPARE(m_captured, QStringList {"c|during|7"});
    }
};

QTEST_GUILESS_MAIN(TestNewNodeBus)
#include "test_newnode_bus.moc"
