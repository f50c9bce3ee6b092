/*
 * Checks fileTypeOf row by row. Each row makes a file in a temporary folder, sometimes with
 * folders or files of other names beside it, then compares the type code and the lower-cased
 * extension the rule returns. All rows share the one QTemporaryDir that the test object holds for
 * its whole run. So every row that makes a companion uses a subfolder of its own, which keeps one
 * row's companions from being seen by another row. A last case shows the rule answering from the
 * name alone when the file is absent.
 */
#include "transfer/FileTypeRule.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace tallowmere;

class TestFileTypeRule : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

    // Makes a folder with mkpath, or makes a file holding one byte after first making its parent
    // folders, since QFile::open does not create directories. Returns the absolute path under the
    // temporary folder.
    QString make(const QString& relative, bool isDir = false)
    {
        const QString path = dir_.filePath(relative);
        if (isDir) {
            QDir().mkpath(path);
        } else {
            QDir().mkpath(QFileInfo(path).absolutePath());
            QFile f(path);
            f.open(QIODevice::WriteOnly);
            f.write("x");
        }
        return path;
    }

private slots:
    void classifies_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QStringList>("folders"); // folders made beside it
        QTest::addColumn<QStringList>("files");   // other files made beside it
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("ext");

        // With no companion folder, a page gives code 12, and the extension comes back lower-cased
        // as written.
        QTest::newRow("plain page") << "a/page.htm" << QStringList {} << QStringList {} << 12 << ".htm";
        QTest::newRow("html page") << "b/page.html" << QStringList {} << QStringList {} << 12 << ".html";
        // Upper-case names still find their companion, so PAGE.HTM beside PAGE.files gives code 14
        // while the extension is lowered to .htm.
        QTest::newRow("upper case with .files")
            << "c/PAGE.HTM" << QStringList {"c/PAGE.files"} << QStringList {} << 14 << ".htm";
        QTest::newRow("_files only") << "d/page.html" << QStringList {"d/page_files"} << QStringList {} << 15
                                     << ".html";
        // With both companion forms present, the .files folder wins: code 14, not 15.
        QTest::newRow("both: .files first")
            << "e/page.htm" << QStringList {"e/page.files", "e/page_files"} << QStringList {} << 14 << ".htm";
        // A companion must share the page's base name, so other.files beside page.htm leaves code
        // 12.
        QTest::newRow("companion of another page")
            << "f/page.htm" << QStringList {"f/other.files"} << QStringList {} << 12 << ".htm";
        QTest::newRow("mht") << "g/saved.MHT" << QStringList {} << QStringList {} << 9 << ".mht";
        QTest::newRow("text") << "g/report.TXT" << QStringList {} << QStringList {} << 4 << ".txt";
        // Each of these text-like names expects code 4, and its extension is derived from the
        // name. For example, t/run.LOG has its last dot at index 5, mid(5) gives ".LOG", and
        // lowering gives ".log".
        for (const char* name : {"notes.md", "long.Markdown", "table.csv", "run.LOG", "data.json", "feed.xml",
                                 "setup.ini", "daemon.conf"}) {
            const QString file = QStringLiteral("t/") + QString::fromLatin1(name);
            QTest::newRow(name) << file << QStringList {} << QStringList {} << 4
                                << file.mid(file.lastIndexOf('.')).toLower();
        }
        QTest::newRow("mhtml") << "g/saved.MHTML" << QStringList {} << QStringList {} << 9 << ".mhtml";
        QTest::newRow("other") << "g/photo.Jpeg" << QStringList {} << QStringList {} << 0 << ".jpeg";
        QTest::newRow("no extension") << "g/readme" << QStringList {} << QStringList {} << 0 << "";
        // Only a dot in the file name counts; the dot in the folder name h.d gives no extension.
        QTest::newRow("dot only in folder name") << "h.d/readme" << QStringList {} << QStringList {} << 0 << "";
        // Only the last dot splits the name, so archive.txt.gz is ".gz" with code 0, not a text
        // file.
        QTest::newRow("last dot counts") << "g/archive.txt.gz" << QStringList {} << QStringList {} << 0 << ".gz";
        // A trailing dot yields the extension "." itself, and code 0.
        QTest::newRow("trailing dot") << "g/odd." << QStringList {} << QStringList {} << 0 << ".";
        // A regular file named page.files is no companion, because only a folder counts, so the
        // code stays 12.
        QTest::newRow("companion is a file, not a folder")
            << "i/page.htm" << QStringList {} << QStringList {"i/page.files"} << 12 << ".htm";
    }

    void classifies()
    {
        QFETCH(QString, file);
        QFETCH(QStringList, folders);
        QFETCH(QStringList, files);
        QFETCH(int, code);
        QFETCH(QString, ext);
        const QString path = make(file);
        for (const QString& f : folders)
            make(f, true);
        for (const QString& f : files)
            make(f);

        // The rule is called only after every sibling exists, because the companion check looks at
        // what lies beside the file at the time of the call.
        const FileType t = fileTypeOf(path);
        QCOMPARE(t.typeCode, code);
        QCOMPARE(t.extension, ext);
    }

    // Only the name and the folders beside it are looked at, so the rule answers
    // for a file that is not there (the dialog checks existence first).
    void missingFileIsClassifiedByName()
    {
        // The folder nowhere is never made, so neither the file nor its parent exists; the result
        // still has code 12 and a lowered extension.
        const FileType t = fileTypeOf(dir_.filePath("nowhere/gone.HTML"));
        QCOMPARE(t.typeCode, 12);
        QCOMPARE(t.extension, QString(".html"));
    }
};

// The rule needs only the file system, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(TestFileTypeRule)
#include "test_file_type_rule.moc"
