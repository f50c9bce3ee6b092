// Files added as a user adds them and read back as a user reads them: text
// files in every common encoding through the window's New Item dialog (as a
// file and inside a directory) and through tallowmere-cli add, each read back
// with the built tallowmere-cli (cat and export); directories with nothing to
// import, or whose import the user declines, add no item at all.

#include "app/MainForm.h"
#include "catalog/NodeData.h"
#include "content/ShowItem.h"
#include "tests/support/EncodedTexts.h"
#include "tests/support/ScriptedPrompter.h"
#include "tests/support/WindowFixture.h"
#include "transfer/GiveContent.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QCheckBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

using namespace tallowmere;

namespace {

struct Run {
    int exitCode = -1;
    QByteArray out;
    QString err;
};

Run cli(const QStringList& args)
{
    QProcess p;
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(qEnvironmentVariable("TM_BIN_DIR") + QStringLiteral("/tallowmere-cli"), args);
    if (!p.waitForStarted() || !p.waitForFinished(60000))
        return {};
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
            QString::fromUtf8(p.readAllStandardError()).trimmed()};
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<cannot be read>");
}

// A window over a program folder of its own, with one text item "Keep" on display.
struct Window {
    QTemporaryDir dir;
    QString folder = dir.path() + u'/';
    QString archive = folder + QStringLiteral("bbk.dat");
    QTemporaryDir src;
    test::ScriptedPrompter prompter;
    FakeWebView* web = nullptr;
    std::unique_ptr<TForm_Main> form;

    Window()
    {
        createArchive(archive);
        test::runShell(archive,
                       QStringLiteral("insert into paper(id,title,ParentPaperID,indexid,typeid,ExtName,plaintext) "
                                      "values('2024-01-01 00:00:00','Keep','0',0,4,'.txt','kept text');"));
        form = test::makeWindow(folder, &prompter, &web);
        QTreeWidgetItem* keep = form->TreeView_Main->topLevelItem(0);
        form->TreeView_Main->setCurrentItem(keep);
        showItem(form->state(), nodeData(keep)->ID, nodeData(keep)->typeid_);
    }

    // Adds below "Keep" through the New Item dialog, filled in as a user fills it.
    void addThroughDialog(TForm_GiveContent::Method method, const QString& path, bool subdirs = false)
    {
        form->TreeView_Main->setCurrentItem(form->TreeView_Main->topLevelItem(0));
        QTimer::singleShot(0, [=] {
            auto* d = qobject_cast<TForm_GiveContent*>(QApplication::activeModalWidget());
            QVERIFY(d);
            d->selectMethod(method);
            d->Edit1->setText(path);
            d->CheckBox1->setChecked(subdirs);
            d->Button_OK->click();
        });
        form->findChild<QAction*>(QStringLiteral("MenuItem_AddSub"))->trigger();
    }

    QString sql(const QString& query) const { return test::runShell(archive, query + u';').out; }
    QString status() const { return form->state().statusPanels[0]->text(); }
    QStringList at() const { return {QStringLiteral("--folder"), folder}; }
};

} // namespace

class TestAddingFiles : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Commands of this test never meet the single-copy lock of a program another test runs.
        static QTemporaryDir runtime;
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        QVERIFY2(QFile::exists(qEnvironmentVariable("TM_BIN_DIR") + QStringLiteral("/tallowmere-cli")),
                 "set TM_BIN_DIR to the folder of the built tallowmere-cli");
    }

    // Each file holds a character that only its encoding gives. It is stored
    // as its text, and cat and export give that text back (in UTF-8, lines
    // ending in CR LF as stored); a file that no encoding reads back unchanged
    // is stored as a file and given back byte for byte.
    void textFilesComeBackWhole_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text"); // null: no text, kept as a file
        for (const test::EncodedText& t : test::encodedTexts())
            QTest::newRow(t.name) << t.bytes << t.text;
        QTest::newRow("no text") << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\xff\xfe", 18) << QString();
    }

    void textFilesComeBackWhole()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        Window w;
        const QString file = w.src.filePath(QStringLiteral("alone/note.txt"));
        writeFile(file, bytes);
        writeFile(w.src.filePath(QStringLiteral("folder/note.txt")), bytes);

        QStringList ids;
        // The window's New Item dialog, a file.
        w.addThroughDialog(TForm_GiveContent::FromFile, file);
        ids << w.form->state().currentItemId;
        // The window's New Item dialog, a directory.
        w.addThroughDialog(TForm_GiveContent::FromDirectory, w.src.filePath(QStringLiteral("folder")));
        const QString folderId = w.form->state().currentItemId;
        ids << w.sql(QStringLiteral("select id from paper where ParentPaperID = '%1'").arg(folderId));
        // The command line.
        const Run added = cli(QStringList {QStringLiteral("add"), file} + w.at());
        QCOMPARE(added.exitCode, 0);
        ids << QString::fromUtf8(added.out).trimmed();
        QCOMPARE(added.err.contains(QLatin1String("stored as a file")), text.isNull());

        const QByteArray expected = text.isNull() ? bytes : text.toUtf8();
        for (const QString& id : ids) {
            QVERIFY(!id.isEmpty());
            QCOMPARE(w.sql(QStringLiteral("select title || ':' || typeid || ':' || ExtName from paper where id = '%1'")
                               .arg(id)),
                     QStringLiteral("note.txt:%1:.txt").arg(text.isNull() ? 0 : 4));
            const Run cat = cli(QStringList {QStringLiteral("cat"), id} + w.at());
            QCOMPARE(cat.exitCode, 0);
            QCOMPARE(cat.out, expected);
            QTemporaryDir out;
            const Run exported = cli(QStringList {QStringLiteral("export"), id, out.path()} + w.at());
            QCOMPARE(exported.exitCode, 0);
            QCOMPARE(QString::fromUtf8(exported.out).trimmed(), out.filePath(QStringLiteral("note.txt")));
            QCOMPARE(readFile(out.filePath(QStringLiteral("note.txt"))), expected);
        }
        // The file added through the dialog as a text shows its text in the editor.
        if (!text.isNull()) {
            showItem(w.form->state(), ids.first(), QStringLiteral("4"));
            QCOMPARE(w.form->Memo->toPlainText(), QString(text).replace(QLatin1String("\r\n"), QLatin1String("\n")));
        } else {
            QVERIFY2(w.prompter.errors.isEmpty(), qPrintable(w.prompter.errors.join(u'\n')));
        }
    }

    // A directory import that has nothing to import, or that the user
    // declines, makes no item at all; the item on display keeps its text.
    void nothingImportedMakesNoItem_data()
    {
        QTest::addColumn<QStringList>("files"); // below the directory
        QTest::addColumn<bool>("subdirs");
        QTest::addColumn<QList<bool>>("answers");
        QTest::addColumn<QString>("status"); // %1: the directory
        QTest::addColumn<int>("made");       // items made, the directory's own included
        QTest::newRow("only in sub-folders, not chosen")
            << QStringList {"x/a.txt", "y/b.txt"} << false << QList<bool> {}
            << "Nothing was found to import in \"%1\": it holds only sub-directories, and \"Include all "
               "subdirectories\" was not chosen."
            << 0;
        QTest::newRow("nothing supported")
            << QStringList {"a.gif", "b.pdf"} << true << QList<bool> {}
            << "Nothing was found to import in \"%1\": it holds no page, web archive or text file. 2 files were "
               "passed over because of their type."
            << 0;
        QTest::newRow("empty") << QStringList {} << false << QList<bool> {}
                               << "Nothing was found to import in \"%1\": it holds no page, web archive or text file."
                               << 0;
        QTest::newRow("declined") << QStringList {"big.mht", "small.txt"} << false << QList<bool> {false}
                                  << "Nothing was imported from \"%1\": the import was declined." << 0;
        QTest::newRow("accepted") << QStringList {"big.mht", "small.txt"} << false << QList<bool> {true}
                                  << "Imported 2 items." << 3;
        QTest::newRow("only in sub-folders, chosen")
            << QStringList {"x/a.txt", "y/b.txt"} << true << QList<bool> {} << "Imported 4 items." << 5;
    }

    void nothingImportedMakesNoItem()
    {
        QFETCH(QStringList, files);
        QFETCH(bool, subdirs);
        QFETCH(QList<bool>, answers);
        QFETCH(QString, status);
        QFETCH(int, made);
        Window w;
        const QString dir = w.src.filePath(QStringLiteral("d"));
        QDir().mkpath(dir);
        for (const QString& name : files)
            writeFile(dir + u'/' + name, name == u"big.mht" ? QByteArray(10485761, 'm') : QByteArray("text"));

        w.prompter.answers = answers;
        w.addThroughDialog(TForm_GiveContent::FromDirectory, dir, subdirs);
        QCOMPARE(w.prompter.asked.size(), answers.size());
        QCOMPARE(w.status(), status.arg(dir));
        QCOMPARE(w.sql(QStringLiteral("select count(*) from paper")).toInt(), 1 + made);
        QTreeWidgetItem* keep = w.form->TreeView_Main->topLevelItem(0);
        QCOMPARE(w.form->TreeView_Main->topLevelItemCount(), 1);
        if (made > 0)
            return;
        QCOMPARE(keep->childCount(), 0);
        QCOMPARE(w.form->TreeView_Main->currentItem(), keep);
        QCOMPARE(w.form->Memo->toPlainText(), QStringLiteral("kept text"));
        QCOMPARE(w.form->state().currentItemId, nodeData(keep)->ID);

        // The command line adds nothing either, and says why.
        const Run added = cli(QStringList {QStringLiteral("add"), dir}
                              + (subdirs ? QStringList {"--subdirs"} : QStringList {}) + w.at());
        QCOMPARE(added.exitCode, 1);
        QVERIFY2(added.err.contains(answers.isEmpty() ? status.arg(dir) : QStringLiteral("--yes")),
                 qPrintable(added.err));
        QCOMPARE(w.sql(QStringLiteral("select count(*) from paper")).toInt(), 1);
    }
};

QTEST_MAIN(TestAddingFiles)
#include "test_adding_files.moc"
