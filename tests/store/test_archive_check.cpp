// The background check of the archive file, on real archive files: a sound
// file passes, a damaged one is reported, and the program's writes never wait
// for the check.

#include "store/ArchiveCheck.h"
#include "tests/support/ArchiveFixture.h"

#include <QFile>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QtTest>

using namespace tallowmere;

namespace {

// An archive of a few megabytes: 200 items with 20 KB of content each.
void fill(const test::ArchiveFolder& archive)
{
    const test::ShellResult r = test::runShell(
        archive.path,
        QStringLiteral("with recursive n(i) as (select 1 union all select i + 1 from n where i < 200) "
                       "insert into paper(id,title,ParentPaperID,indexid,typeid,content) "
                       "select 'item' || i, 'Item ' || i, '0', i, 0, randomblob(20000) from n;"));
    QCOMPARE(r.exitCode, 0);
}

QStringList check(const QString& path)
{
    ArchiveCheck check;
    QSignalSpy done(&check, &ArchiveCheck::finished);
    check.start(path);
    if (!done.wait(60000))
        return {QStringLiteral("no report")};
    return done.first().first().toStringList();
}

} // namespace

class TestArchiveCheck : public QObject {
    Q_OBJECT
private slots:
    void soundArchivePasses()
    {
        test::ArchiveFolder archive;
        fill(archive);
        QCOMPARE(check(archive.path), QStringList());
    }

    // 8 KB of random bytes written into the middle of the file.
    void damagedArchiveIsReported()
    {
        test::ArchiveFolder archive;
        fill(archive);
        QFile file(archive.path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QByteArray noise(8192, '\0');
        QRandomGenerator(11).fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
        QVERIFY(file.seek(file.size() / 2));
        QCOMPARE(file.write(noise), noise.size());
        file.close();
        // The archive still opens: only the check tells.
        Dataset pQ;
        QVERIFY(openArchiveDatabase(pQ, archive.path));
        pQ.setConnection({});
        const QStringList problems = check(archive.path);
        QVERIFY(!problems.isEmpty());
        QVERIFY2(problems != QStringList {QStringLiteral("no report")}, "the check never reported");
    }

    // The check takes no lock that a writer of the program would wait for:
    // it runs to its end while another connection holds the archive locked
    // for writing.
    void writersNeverWait()
    {
        test::ArchiveFolder archive;
        fill(archive);
        auto writer = archive.connect();
        writer->exec(QStringLiteral("BEGIN EXCLUSIVE"));
        writer->exec(
            QStringLiteral("insert into paper(id,title,ParentPaperID,indexid,typeid) values('new','New','0',0,4)"));
        QCOMPARE(check(archive.path), QStringList());
        writer->commit();
    }
};

QTEST_GUILESS_MAIN(TestArchiveCheck)
#include "test_archive_check.moc"
