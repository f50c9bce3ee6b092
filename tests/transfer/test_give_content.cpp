/*
 * Drives the New Item dialog TForm_GiveContent through a scripted prompter, so any error it
 * reports lands in the prompter's errors list. The tests cover its initial state, how its height
 * follows the chosen method, and what OK gives back: result type code, extension, size and
 * remembered folders for files, folders and bad paths. Each test builds its own dialog. ok
 * rebuilds a folder, a page.files companion and two five-byte files in the shared temporary folder
 * on every row, and it clears user settings per row. Settings go to a private XDG_CONFIG_HOME set
 * during static initialisation, before any settings are read.
 */
#include "transfer/GiveContent.h"

#include "tests/support/ScriptedPrompter.h"
#include "common/UserSettings.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace tallowmere;

namespace {
// The folders the dialog remembers go to settings of the test's own, set
// before the first settings are read.
const bool kPrivateUserSettings = [] {
    // Static so the folder lasts until the program exits; the lambda runs at static
    // initialisation, ahead of QTEST_MAIN and any settings access.
    static QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
    return true;
}();
} // namespace

class TestGiveContent : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

private slots:
    void initialState()
    {
        test::ScriptedPrompter p;
        TForm_GiveContent d(p);
        QCOMPARE(d.windowTitle(), QString("New Item"));
        QCOMPARE(d.RadioGroup1->checkedId(), int(TForm_GiveContent::NewTextDocument));
        QVERIFY(d.height() >= 120);
        QVERIFY(!d.CheckBox1->isChecked());
        QVERIFY(d.Button_OK->isDefault());
        // Closed by the window frame: reads as cancelled.
        const NewItemResult r = d.result();
        // A type code of -1 with an empty extension and zero size is how a cancelled result reads.
        QCOMPARE(r.typeCode, -1);
        QVERIFY(r.extension.isEmpty());
        QCOMPARE(r.size, qint64(0));
    }

    void heightFollowsMethodAndPathIsKept()
    {
        test::ScriptedPrompter p;
        TForm_GiveContent d(p);
        d.show();
        // At least the given heights, growing with the controls shown, and never
        // so small that the font cuts a control.
        auto fits = [&d] {
            // A visible widget shorter than its minimum size hint means the layout has squeezed
            // it.
            for (QWidget* w : d.findChildren<QWidget*>())
                if (w->isVisible() && w->height() < w->minimumSizeHint().height())
                    return false;
            return true;
        };
        const int textHeight = d.height();
        QVERIFY(fits());
        d.selectMethod(TForm_GiveContent::FromFile);
        const int fileHeight = d.height();
        // Each method shows more controls: the file method is at least 145 high and taller than
        // text, and the directory method is at least 170 and taller than file.
        QVERIFY(fileHeight >= 145 && fileHeight > textHeight);
        QVERIFY(fits());
        d.Edit1->setText("/somewhere");
        d.selectMethod(TForm_GiveContent::FromDirectory);
        QVERIFY(d.height() >= 170 && d.height() > fileHeight);
        QVERIFY(fits());
        // Going back to text restores the exact first height, and the path typed earlier survives
        // both switches.
        d.selectMethod(TForm_GiveContent::NewTextDocument);
        QCOMPARE(d.height(), textHeight);
        QCOMPARE(d.Edit1->text(), QString("/somewhere"));
    }

    void ok_data()
    {
        QTest::addColumn<int>("method");
        QTest::addColumn<QString>("path"); // relative to the temp folder; "" = empty field
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("ext");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("error");

        QTest::newRow("new text") << 0 << "" << 2 << ".txt" << qint64(0) << "";
        // note.TXT holds five bytes, so the size is 5 and the extension is lowered to .txt.
        QTest::newRow("text file") << 1 << "note.TXT" << 4 << ".txt" << qint64(5) << "";
        // page.htm beside the page.files folder gives code 14, the same as the file type rule.
        QTest::newRow("page with .files") << 1 << "page.htm" << 14 << ".htm" << qint64(5) << "";
        QTest::newRow("missing file") << 1 << "gone.txt" << -1 << "" << qint64(0) << "Inexistent file!";
        // A folder given as a file, and an empty field, both fail as a missing file with code -1.
        QTest::newRow("directory as file") << 1 << "folder" << -1 << "" << qint64(0) << "Inexistent file!";
        QTest::newRow("empty file path") << 1 << "" << -1 << "" << qint64(0) << "Inexistent file!";
        QTest::newRow("directory") << 2 << "folder" << 11 << ".txt" << qint64(0) << "";
        QTest::newRow("file as directory") << 2 << "note.TXT" << -1 << "" << qint64(0) << "Inexistent directory!";
        // The blank is not trimmed away, so the path names no existing folder.
        QTest::newRow("path with a trailing blank")
            << 2 << "folder " << -1 << "" << qint64(0) << "Inexistent directory!";
    }

    void ok()
    {
        QFETCH(int, method);
        QFETCH(QString, path);
        QFETCH(int, code);
        QFETCH(QString, ext);
        QFETCH(qint64, size);
        QFETCH(QString, error);

        // Run on every row. Reopening with WriteOnly truncates the files, so they hold exactly
        // five bytes again.
        QDir(dir_.path()).mkpath("folder");
        QDir(dir_.path()).mkpath("page.files");
        for (const char* name : {"note.TXT", "page.htm"}) {
            QFile f(dir_.filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("hello");
        }

        // Clearing settings per row keeps a folder remembered by an earlier row from satisfying
        // this row's lastFolder checks.
        userSettings()->clear();
        test::ScriptedPrompter p;
        TForm_GiveContent d(p);
        d.selectMethod(static_cast<TForm_GiveContent::Method>(method));
        // An empty row path leaves the field empty rather than pointing at the temporary folder
        // itself.
        d.Edit1->setText(path.isEmpty() ? QString() : dir_.path() + "/" + path);
        // Ticked on every row, so includeSubdirectories must read true even for text and failed
        // results.
        d.CheckBox1->setChecked(true);
        d.show();
        d.Button_OK->click();

        const NewItemResult r = d.result();
        QCOMPARE(r.typeCode, code);
        QCOMPARE(r.extension, ext);
        QCOMPARE(r.size, size);
        QVERIFY(r.includeSubdirectories);
        // A path typed in is remembered as if it had been chosen by browsing.
        const QString added = method == 1 && error.isEmpty() ? dir_.path() : QString();
        // For an added file, the remembered add folder is the file's parent. For an import, the
        // remembered folder is the directory itself, and a failed OK remembers neither.
        const QString imported = method == 2 && error.isEmpty() ? dir_.filePath(path) : QString();
        QCOMPARE(lastFolder("add"), added);
        QCOMPARE(lastFolder("import"), imported);
        if (error.isEmpty()) {
            QVERIFY(p.errors.isEmpty());
            QVERIFY(!d.isVisible());
        } else {
            QCOMPARE(p.errors, QStringList {error});
            QVERIFY(d.isVisible()); // left open for a correction
        }
    }

    void cancelAfterAFailedOkIsCancelled()
    {
        test::ScriptedPrompter p;
        TForm_GiveContent d(p);
        d.selectMethod(TForm_GiveContent::FromFile);
        d.Edit1->setText(dir_.filePath("nothing"));
        d.show();
        // The failed OK reports an error and keeps the dialog open, and the Cancel that follows
        // must still leave a result that reads as cancelled.
        d.Button_OK->click();
        d.Button_Cancel->click();
        QCOMPARE(d.result().typeCode, -1);
        QVERIFY(d.result().extension.isEmpty());
        QVERIFY(!d.isVisible());
    }
};

QTEST_MAIN(TestGiveContent)
#include "test_give_content.moc"
