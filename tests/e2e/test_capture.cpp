// Web capture end to end: the built Tallowmere and snagwick in a program folder
// of their own, on a private session bus, driven by real clients (gdbus, the
// host fed framed messages as a browser sends them), pages served on
// 127.0.0.1, and the archive read back by the sqlcipher shell.

#include "tests/support/ArchiveFixture.h"
#include "tests/support/Signal.h"
#include "tests/support/TinyHttpServer.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

#include <csignal>
#include <cstring>

using namespace tallowmere;

namespace {

constexpr int kWaitMs = 45000;

QByteArray page(const QByteArray& title, const QByteArray& marker)
{
    // The marker on a line of its own, so that no line break of the archive's
    // encoding falls inside it.
    return "<html><head><title>" + title + "</title></head><body><h1>" + title + "</h1>\n<p>\n" + marker
        + "\n</p></body></html>";
}

QByteArray frame(const QByteArray& json)
{
    const quint32 size = quint32(json.size());
    QByteArray framed(sizeof size, Qt::Uninitialized);
    std::memcpy(framed.data(), &size, sizeof size);
    return framed + json;
}

// The host's answers, unframed.
QList<QJsonObject> answers(QByteArray out)
{
    QList<QJsonObject> list;
    while (out.size() >= 4) {
        quint32 size = 0;
        std::memcpy(&size, out.constData(), 4);
        list << QJsonDocument::fromJson(out.mid(4, size)).object();
        out.remove(0, 4 + size);
    }
    return list;
}

QString serviceName()
{
    return QStringLiteral("Brambook.NewNode");
}

bool serviceUp()
{
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(serviceName()).value();
}

} // namespace

class TestCapture : public QObject {
    Q_OBJECT

    test::TinyHttpServer m_http;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::vector<std::unique_ptr<QProcess>> m_programs;

    QString path(const QString& name) const { return m_dir->filePath(name); }
    QString archive() const { return path(QStringLiteral("program/bbk.dat")); }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), path(QStringLiteral("home")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), path(QStringLiteral("runtime")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral("home/.config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), path(QStringLiteral("home/.local/share")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), path(QStringLiteral("home/.cache")));
        env.insert(QStringLiteral("XDG_CONFIG_DIRS"), path(QStringLiteral("xdg")));
        env.insert(QStringLiteral("TMPDIR"), path(QStringLiteral("tmp")));
        env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
        return env;
    }

    QProcess& start(const QString& program, const QStringList& args)
    {
        m_programs.push_back(std::make_unique<QProcess>());
        QProcess& p = *m_programs.back();
        p.setProcessEnvironment(environment());
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(program, args);
        return p;
    }

    // Tallowmere from its program folder; returns once it offers its service.
    void startTallowmere(const QStringList& args = {})
    {
        QProcess& p = start(path(QStringLiteral("program/Tallowmere")), args);
        QVERIFY(p.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(serviceUp() || p.state() != QProcess::Running, kWaitMs);
        QVERIFY(serviceUp());
    }

    // Ends whatever Tallowmere runs on this bus (also one the bridge started).
    void stopTallowmere()
    {
        const QDBusReply<uint> pid = QDBusConnection::sessionBus().interface()->servicePid(serviceName());
        if (pid.isValid() && pid.value() > 0)
            test::signalProcess(pid.value(), SIGKILL);
        for (auto& p : m_programs) {
            p->kill();
            p->waitForFinished(10000);
        }
        m_programs.clear();
        QTRY_VERIFY_WITH_TIMEOUT(!serviceUp(), 10000);
    }

    struct Run {
        int exitCode = -1;
        QString out;
        QString err;
        QByteArray raw; // stdout as written
    };
    Run run(const QString& program, const QStringList& args, const QByteArray& input = {})
    {
        QProcess p;
        p.setProcessEnvironment(environment());
        p.start(program, args);
        p.write(input);
        p.closeWriteChannel();
        // Keep this process's own event loop (the web server) running.
        if (!QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, kWaitMs * 2)) {
            p.kill();
            p.waitForFinished();
            return {};
        }
        const QByteArray raw = p.readAllStandardOutput();
        return {p.exitCode(), QString::fromUtf8(raw).trimmed(), QString::fromUtf8(p.readAllStandardError()).trimmed(),
                raw};
    }

    Run addNode(const QString& list, int type)
    {
        return run(QStringLiteral("gdbus"),
                   {QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("-d"), serviceName(),
                    QStringLiteral("-o"), QStringLiteral("/NewNode"), QStringLiteral("-m"),
                    QStringLiteral("Brambook.INewNode.AddNode"), QStringLiteral("--"), list, QString::number(type)});
    }

    // .timeout: the running program writes after its answer (the page's text
    // into the search index), and the shell waits for that as a user's would.
    QString shell(const QString& sql) const
    {
        return test::runShell(archive(), QStringLiteral(".timeout 5000\n") + sql + u';').out;
    }

    // What the shell reads once it reads expected, or at the deadline (measured
    // in time, not in tries: one read takes a good part of a second).
    QString shellOnceItReads(const QString& sql, const QString& expected) const
    {
        QString got;
        (void)QTest::qWaitFor([&] { return (got = shell(sql)) == expected; }, kWaitMs);
        return got;
    }

    QString host() const { return qEnvironmentVariable("TM_BIN_DIR") + QStringLiteral("/snagwick"); }

    // The install folder, where the bridge finds the program to start.
    void recordInstallFolder()
    {
        QFile conf(path(QStringLiteral("xdg/Tallowmere.conf")));
        QVERIFY(conf.open(QIODevice::WriteOnly));
        conf.write("[General]\nPath=" + path(QStringLiteral("program")).toUtf8() + "\n");
    }

    // The host's one answer to a capture it has handed over.
    inline static const QList<QJsonObject> kTaken {QJsonObject({{QStringLiteral("result"), 1}})};

    static QByteArray captureMessage(const QString& address, const QString& title, int type)
    {
        return frame(QJsonDocument(QJsonObject {{QStringLiteral("list"), QJsonArray {address, title}},
                                                {QStringLiteral("type"), type}})
                         .toJson(QJsonDocument::Compact));
    }

    // A directory of files for an import through AddNode (type 11).
    QString importSource(int files)
    {
        const QString root = path(QStringLiteral("source"));
        QDir().mkpath(root);
        for (int i = 0; i < files; ++i) {
            QFile f(root + QStringLiteral("/note %1.txt").arg(i));
            if (!f.open(QIODevice::WriteOnly))
                return {};
            f.write("note " + QByteArray::number(i));
        }
        return root;
    }
    Run importOverTheBus(const QString& directory)
    {
        return run(QStringLiteral("gdbus"),
                   {QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--timeout"),
                    QStringLiteral("300"), QStringLiteral("-d"), serviceName(), QStringLiteral("-o"),
                    QStringLiteral("/NewNode"), QStringLiteral("-m"), QStringLiteral("Brambook.INewNode.AddNode"),
                    QStringLiteral("--"), QStringLiteral("[<'about:blank'>, <'%1'>]").arg(directory),
                    QStringLiteral("11")});
    }
    QString cli() const { return qEnvironmentVariable("TM_BIN_DIR") + QStringLiteral("/tallowmere-cli"); }

private slots:
    void initTestCase()
    {
        QVERIFY2(QDBusConnection::sessionBus().isConnected(), "needs a session bus (dbus-run-session)");
        QVERIFY(!qEnvironmentVariableIsEmpty("TM_BIN_DIR"));
        m_http.routes["/seven"] = {200, page("Seven Page", "SEVENTEXT"), 300};
        m_http.routes["/eight"] = {200, page("Eight Page", "EIGHTTEXT"), 300};
        m_http.routes["/paren?q="] = {200, page("Paren Page", "PARENTEXT"), 0};
        m_http.routes["/closed"] = {200, page("Closed Page", "CLOSEDTEXT"), 0};
        m_http.routes["/running"] = {200, page("Running Page", "RUNNINGTEXT"), 0};
        QVERIFY(m_http.start());
    }

    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        for (const char* sub : {"program", "home", "runtime", "xdg", "tmp"})
            QVERIFY(QDir(m_dir->path()).mkpath(QLatin1String(sub)));
        QFile::setPermissions(path(QStringLiteral("runtime")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QVERIFY(QFile::copy(qEnvironmentVariable("TM_BIN_DIR") + QStringLiteral("/Tallowmere"),
                            path(QStringLiteral("program/Tallowmere"))));
        createArchive(archive());
    }

    void cleanup()
    {
        stopTallowmere();
        m_dir.reset();
    }

    // AddNode through gdbus: a page (7) completed with its text once loaded, an
    // archive (8) holding a real single-file archive, -1 adding nothing, and
    // the calls that change nothing.
    void addNodeOverTheBus()
    {
        startTallowmere();
        Run r = addNode(QStringLiteral("[<'%1'>, <'Seven \\'quoted\\' title'>]").arg(m_http.url("/seven")), 7);
        QCOMPARE(r.out, QStringLiteral("(1,)"));
        QTRY_COMPARE_WITH_TIMEOUT(shell(QStringLiteral("select typeid from paper")), QStringLiteral("5"), kWaitMs);
        QCOMPARE(shell(QStringLiteral("select title, ExtName, instr(plaintext, 'SEVENTEXT') > 0, "
                                      "instr(content, cast('SEVENTEXT' as blob)) > 0, SizeByte = length(content), "
                                      "ParentPaperID, indexid from paper")),
                 QStringLiteral("Seven 'quoted' title|.htm|1|1|1|0|0"));

        // Below the selected item, which is the page just added.
        r = addNode(QStringLiteral("[<'%1'>, <'ignored'>, <'Eight Title'>]").arg(m_http.url("/eight")), 8);
        QCOMPARE(r.out, QStringLiteral("(1,)"));
        QCOMPARE(
            shell(QStringLiteral("select title, typeid, ExtName, SizeByte = length(content), length(content) > 0, "
                                 "instr(content, cast('MIME-Version: 1.0' as blob)) > 0, "
                                 "instr(content, cast('EIGHTTEXT' as blob)) > 0, indexid from paper where typeid = 8")),
            QStringLiteral("Eight Title|8|.mht|1|1|1|1|1"));

        const QString before = shell(QStringLiteral("select count(*) from paper"));
        QCOMPARE(before, QStringLiteral("2"));
        QCOMPARE(addNode(QStringLiteral("[<'%1'>, <'Nothing'>]").arg(m_http.url("/seven")), -1).out,
                 QStringLiteral("(1,)"));
        QCOMPARE(addNode(QStringLiteral("[<['a', 'b']>, <['c', 'd']>]"), 8).out, QStringLiteral("(0,)"));
        r = addNode(QStringLiteral("@av []"), 7);
        QVERIFY(r.exitCode != 0);
        QVERIFY2(r.err.contains(QLatin1String("InvalidArgs")), qPrintable(r.err));
        QCOMPARE(shell(QStringLiteral("select count(*) from paper")), before);
    }

    // A read-only archive, marked so or on a read-only file system: AddNode
    // fails with the reason, and the file stays as it was.
    void readOnlyArchiveRefusesAddNode_data()
    {
        QTest::addColumn<bool>("fileSystem");
        QTest::newRow("file marked read-only") << false;
        QTest::newRow("read-only file system") << true;
    }
    void readOnlyArchiveRefusesAddNode()
    {
        QFETCH(bool, fileSystem);
        QCOMPARE(test::runShell(archive(),
                                QStringLiteral("insert into paper(id,title,ParentPaperID,indexid,typeid) "
                                               "values('2024-01-01 00:00:00','Kept','0',0,4);"))
                     .exitCode,
                 0);
        if (fileSystem) {
            // The program folder mounted read-only in a mount namespace of the program's own.
            if (QProcess::execute(QStringLiteral("unshare"), {QStringLiteral("-m"), QStringLiteral("true")}) != 0)
                QSKIP("no mount namespace can be made here");
            QProcess& p = start(QStringLiteral("unshare"),
                                {QStringLiteral("-m"), QStringLiteral("sh"), QStringLiteral("-c"),
                                 QStringLiteral("mount --bind \"$1\" \"$1\" && mount -o remount,bind,ro \"$1\" \"$1\" "
                                                "&& exec \"$1/Tallowmere\""),
                                 QStringLiteral("sh"), path(QStringLiteral("program"))});
            QVERIFY(p.waitForStarted());
            QTRY_VERIFY_WITH_TIMEOUT(serviceUp() || p.state() != QProcess::Running, kWaitMs);
            QVERIFY(serviceUp());
        } else {
            QVERIFY(QFile::setPermissions(archive(), QFile::ReadOwner | QFile::ReadGroup));
            startTallowmere();
        }
        QFile file(archive());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray before = file.readAll();
        file.close();

        const Run r = addNode(QStringLiteral("[<'%1'>, <'Refused'>]").arg(m_http.url("/seven")), 7);
        QVERIFY(r.exitCode != 0);
        QVERIFY2(r.err.contains(fileSystem ? QLatin1String("the archive is read-only (the file system is read-only)")
                                           : QLatin1String("the archive is read-only (the file is marked read-only)")),
                 qPrintable(r.err));
        QCOMPARE(shell(QStringLiteral("select group_concat(title) from paper")), QStringLiteral("Kept"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll() == before);
    }

    void commandLineCapture_data()
    {
        QTest::addColumn<QString>("capture"); // %1: the server's address
        QTest::addColumn<QString>("marker");  // text of the served page
        QTest::addColumn<QString>("row");     // title|typeid|marker in plaintext or content
        QTest::newRow("page") << QStringLiteral("7%1/seven()Seven Title") << QStringLiteral("SEVENTEXT")
                              << QStringLiteral("Seven Title|5|1");
        QTest::newRow("archive") << QStringLiteral("8%1/eight()Eight Title") << QStringLiteral("EIGHTTEXT")
                                 << QStringLiteral("Eight Title|8|1");
        QTest::newRow("address holds ()") << QStringLiteral("7%1/paren?q=()x()Paren Title")
                                          << QStringLiteral("PARENTEXT") << QStringLiteral("x()Paren Title|5|1");
        QTest::newRow("no separator") << QStringLiteral("8No Separator Title") << QStringLiteral("EIGHTTEXT")
                                      << QStringLiteral("No Separator Title|8|0");
    }

    // A capture string as the bridge starts the program with.
    void commandLineCapture()
    {
        QFETCH(QString, capture);
        QFETCH(QString, marker);
        QFETCH(QString, row);
        startTallowmere({capture.contains(QLatin1String("%1")) ? capture.arg(m_http.url(QString())) : capture});
        QTRY_COMPARE_WITH_TIMEOUT(shell(QStringLiteral("select typeid from paper")), row.section(u'|', 1, 1), kWaitMs);
        QCOMPARE(
            shell(QStringLiteral("select title || '|' || typeid || '|' || "
                                 "(instr(coalesce(plaintext, ''), '%1') > 0 or instr(content, cast('%1' as blob)) > 0) "
                                 "from paper")
                      .arg(marker)),
            row);
    }

    // The bridge as a browser reaches it: with Tallowmere closed it is started
    // from the install folder with the capture string; then, running, the next
    // capture goes over the bus; both items are in the running program.
    // Malformed and oversized messages get error answers.
    void bridgeThroughTheHost()
    {
        QFile conf(path(QStringLiteral("xdg/Tallowmere.conf")));
        QVERIFY(conf.open(QIODevice::WriteOnly));
        conf.write("[General]\nPath=" + path(QStringLiteral("program")).toUtf8() + "\n");
        conf.close();

        QVERIFY(!serviceUp());
        const QByteArray closed = QStringLiteral("{\"list\":[\"%1\",\"Closed \\\"Title\\\" here\"],\"type\":8}")
                                      .arg(m_http.url("/closed"))
                                      .toUtf8();
        Run r = run(host(), {QStringLiteral("chrome-extension://x/")}, frame(closed));
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(answers(r.raw), QList<QJsonObject> {QJsonObject({{QStringLiteral("result"), 1}})});
        QTRY_VERIFY_WITH_TIMEOUT(serviceUp(), kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(shell(QStringLiteral("select title || '|' || typeid || '|' || "
                                                       "(instr(content, cast('CLOSEDTEXT' as blob)) > 0) from paper")),
                                  QStringLiteral("Closed \"Title\" here|8|1"), kWaitMs);

        QByteArray input = frame(
            QStringLiteral("{\"list\":[\"%1\",\"Running Title\"],\"type\":7}").arg(m_http.url("/running")).toUtf8());
        for (const QByteArray& bad :
             {QByteArray("not json"), QByteArray("{\"list\":[\"a\",\"b\"]}"),
              QByteArray("{\"list\":[{\"a\":1}],\"type\":7}"), QByteArray("{\"list\":[],\"type\":7}"),
              QByteArray("{\"list\":[\"a\"],\"type\":7.5}"), QByteArray("[1,2]")})
            input += frame(bad);
        input += QByteArray("\xff\xff\xff\x7f", 4); // far larger than any capture
        r = run(host(), {}, input);
        QCOMPARE(r.exitCode, 1);
        const QList<QJsonObject> got = answers(r.raw);
        QCOMPARE(got.size(), 8);
        QCOMPARE(got[0], QJsonObject({{QStringLiteral("result"), 1}}));
        for (int i = 1; i < got.size(); ++i)
            QVERIFY2(!got[i].value(QStringLiteral("error")).toString().isEmpty(), qPrintable(QString::number(i)));

        QTRY_COMPARE_WITH_TIMEOUT(shell(QStringLiteral("select typeid from paper where title = 'Running Title'")),
                                  QStringLiteral("5"), kWaitMs);
        QCOMPARE(shell(QStringLiteral("select title || '|' || indexid from paper order by indexid")),
                 QStringLiteral("Closed \"Title\" here|0\nRunning Title|1"));
        QCOMPARE(shell(QStringLiteral("select instr(plaintext, 'RUNNINGTEXT') > 0 from paper where typeid = 5")),
                 QStringLiteral("1"));
    }

    // With Tallowmere closed, two browser captures at once (each starts a host
    // of its own) both arrive, each with its type code whole although its
    // address begins with digits; a NUL in a title is kept as U+FFFD, whether
    // the bridge had to start the program or found it running.
    void hostHandsOverWhatWasSent()
    {
        recordInstallFolder();
        QVERIFY(!serviceUp());
        const QString nul(QChar(0));
        QProcess first, second;
        for (QProcess* host : {&first, &second})
            host->setProcessEnvironment(environment());
        first.start(this->host(), {});
        second.start(this->host(), {});
        const QString digits = QStringLiteral("Digits") + nul;
        first.write(captureMessage(QStringLiteral("2024/notes"), digits + QStringLiteral("one"), 4));
        second.write(captureMessage(QStringLiteral("5http://x"), digits + QStringLiteral("two"), 4));
        for (QProcess* host : {&first, &second}) {
            host->closeWriteChannel();
            QVERIFY(QTest::qWaitFor([&] { return host->state() == QProcess::NotRunning; }, kWaitMs * 2));
            QCOMPARE(host->exitCode(), 0);
            QCOMPARE(answers(host->readAllStandardOutput()), kTaken);
        }
        QTRY_VERIFY_WITH_TIMEOUT(serviceUp(), kWaitMs);
        const Run running = run(host(), {}, captureMessage(QStringLiteral("7"), digits + QStringLiteral("three"), 4));
        QCOMPARE(answers(running.raw), kTaken);
        const QString rows = QStringLiteral("Digits\uFFFDone|4 Digits\uFFFDthree|4 Digits\uFFFDtwo|4");
        QCOMPARE(shellOnceItReads(QStringLiteral("select group_concat(title || '|' || typeid, ' ') from "
                                                 "(select * from paper order by title)"),
                                  rows),
                 rows);
    }

    // A capture far larger than one command-line argument (131,072 bytes)
    // reaches a Tallowmere that the bridge has to start.
    void largeCaptureWithTheProgramClosed()
    {
        recordInstallFolder();
        QVERIFY(!serviceUp());
        const QString title = QStringLiteral("Large ") + QString(900 * 1024, u'x') + QStringLiteral(" end");
        const Run r = run(host(), {}, captureMessage(m_http.url("/closed"), title, 7));
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(answers(r.raw), kTaken);
        const QString row = QStringLiteral("%1|Large | end|5|1").arg(title.size());
        QCOMPARE(shellOnceItReads(QStringLiteral("select length(title), substr(title, 1, 6), substr(title, -4), "
                                                 "typeid, instr(plaintext, 'CLOSEDTEXT') > 0 from paper"),
                                  row),
                 row);
    }

    // The server switches, in either form and any case, and the activation file.
    void serverSwitches()
    {
        const QString program = path(QStringLiteral("program/Tallowmere"));
        const QString service = path(QStringLiteral("home/.local/share/dbus-1/services/Brambook.NewNode.service"));
        Run r = run(program, {QStringLiteral("/REGSERVER")});
        QCOMPARE(r.exitCode, 0);
        QFile file(service);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(file.readAll()),
                 QStringLiteral("[D-BUS Service]\nName=Brambook.NewNode\nExec=%1 /Automation\n").arg(program));
        file.close();
        QCOMPARE(run(program, {QStringLiteral("-UnRegServer")}).exitCode, 0);
        QVERIFY(!QFile::exists(service));

        // A start by the bus neither registers itself nor takes the switch for a capture.
        startTallowmere({QStringLiteral("-automation")});
        QVERIFY(!QFile::exists(service));
        QCOMPARE(shell(QStringLiteral("select count(*) from paper")), QStringLiteral("0"));
        stopTallowmere();
        // A normal start refreshes the registration.
        startTallowmere();
        QVERIFY(QFile::exists(service));
        // Beside a running copy the switches still do their work: an
        // uninstall while the program ends leaves no service behind.
        QCOMPARE(run(program, {QStringLiteral("/UNREGSERVER")}).exitCode, 0);
        QVERIFY(!QFile::exists(service));
    }

    // A directory import through AddNode while tallowmere-cli adds, removes
    // and backs up beside it, and the change is announced again and again:
    // the program survives, the reply, the count and the archive agree, and
    // no item is without its parent.
    void importBesideCommandLineWrites()
    {
        QCOMPARE(test::runShell(
                     archive(),
                     QStringLiteral("with recursive n(i) as (select 1 union all select i + 1 from n where i < 3000) "
                                    "insert into paper(id,title,ParentPaperID,indexid,typeid,plaintext) "
                                    "select '2020-01-01 00:00:00' || i, 'seed ' || i, '0', i, 4, 'seed' from n;"))
                     .exitCode,
                 0);
        const QString source = importSource(4000);
        QVERIFY(!source.isEmpty());
        QFile extra(path(QStringLiteral("extra.txt")));
        QVERIFY(extra.open(QIODevice::WriteOnly) && extra.write("extra") == 5);
        extra.close();
        startTallowmere();
        QProcess& writes = start(QStringLiteral("sh"),
                                 {QStringLiteral("-c"),
                                  QStringLiteral("i=0; while [ ! -e \"$4/stop\" ]; do i=$((i+1)); "
                                                 "id=$(\"$1\" add \"$3\" --folder \"$2\" 2>/dev/null) && \"$1\" rm "
                                                 "\"$id\" --yes --folder \"$2\" 2>/dev/null; "
                                                 "\"$1\" backup \"$4/backup$i\" --folder \"$2\" >/dev/null 2>&1; done"),
                                  QStringLiteral("sh"), cli(), path(QStringLiteral("program")), extra.fileName(),
                                  path(QStringLiteral("tmp"))});
        QVERIFY(writes.waitForStarted());
        // The command's announcement of a change, also in the moments a
        // command cannot write beside the import (the window's own lock).
        QProcess& announcements = start(
            QStringLiteral("sh"),
            {QStringLiteral("-c"),
             QStringLiteral("while [ ! -e \"$2/stop\" ]; do gdbus emit --session --object-path /NewNode "
                            "--signal Brambook.INewNode.ArchiveChanged \"'$1'\" >/dev/null; sleep 0.05; done"),
             QStringLiteral("sh"), archive(), path(QStringLiteral("tmp"))});
        QVERIFY(announcements.waitForStarted());
        QTest::qWait(1000);
        const Run r = importOverTheBus(source);
        QFile(path(QStringLiteral("tmp/stop"))).open(QIODevice::WriteOnly);
        QTRY_VERIFY_WITH_TIMEOUT(writes.state() == QProcess::NotRunning, kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(announcements.state() == QProcess::NotRunning, kWaitMs);
        QVERIFY2(serviceUp(), "the program ended during the import");
        QVERIFY2(r.out == QStringLiteral("(1,)"), qPrintable(r.out + r.err));
        QCOMPARE(shellOnceItReads(QStringLiteral("select count(*) from paper where ParentPaperID = "
                                                 "(select id from paper where title = 'source')"),
                                  QStringLiteral("4000")),
                 QStringLiteral("4000"));
        QCOMPARE(shell(QStringLiteral("select count(*) from paper p where ParentPaperID <> '0' and "
                                      "not exists (select 1 from paper q where q.id = p.ParentPaperID)")),
                 QStringLiteral("0"));
        QCOMPARE(
            run(cli(), {QStringLiteral("check"), QStringLiteral("--folder"), path(QStringLiteral("program"))}).exitCode,
            0);
    }

    // The directory's own item cannot be stored while another program holds
    // the archive for longer than the program waits: AddNode fails with the
    // reason, and nothing is stored below an item that is not there.
    void importRefusedWhenItsItemCannotBeStored()
    {
        const QString source = importSource(20);
        startTallowmere();
        QProcess reader;
        reader.start(QStringLiteral("sqlcipher"), {QStringLiteral("-batch"), archive()});
        QVERIFY(reader.waitForStarted());
        // The file appears once the count is read, while the lock is held.
        const QString holding = path(QStringLiteral("tmp/holding"));
        reader.write(QStringLiteral("PRAGMA key = '%1';\nPRAGMA cipher_page_size = %2;\nBEGIN;\n"
                                    "select count(*) from paper;\n.shell touch %3 && sleep 9\nCOMMIT;\n")
                         .arg(QLatin1String(kArchivePassword))
                         .arg(kCipherPageSize)
                         .arg(holding)
                         .toUtf8());
        reader.closeWriteChannel();
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(holding), 10000);
        const Run r = importOverTheBus(source);
        QVERIFY(r.exitCode != 0);
        // The directory's own item is refused with the engine's reason.
        QVERIFY2(r.err.contains(QLatin1String("database is locked"))
                     && r.err.contains(QLatin1String("nothing was stored")),
                 qPrintable(r.err));
        QTRY_VERIFY_WITH_TIMEOUT(reader.state() == QProcess::NotRunning, 30000);
        QVERIFY(serviceUp());
        QCOMPARE(shell(QStringLiteral("select count(*) from paper")), QStringLiteral("0"));
    }
};

QTEST_GUILESS_MAIN(TestCapture)
#include "test_capture.moc"
