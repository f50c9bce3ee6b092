// The quick search in the main window: an archive of today gets its index in
// the background, typed words show the best matches with their snippets, Enter
// opens the first, Esc clears, Ctrl+K reaches the field, and what was stored a
// moment ago is found.

#include "app/MainForm.h"
#include "search/ResultList.h"
#include "store/FullText.h"
#include "tests/support/ArchiveFixture.h"
#include "tests/support/FakeWebView.h"
#include "tests/support/ScriptedPrompter.h"
#include "tests/support/WindowFixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QTreeWidget>
#include <QtTest>

using namespace tallowmere;

namespace {

// An archive in folder as older copies leave it: the rows that sql inserts, no search index.
bool archiveWithoutIndex(const QString& folder, const QString& sql)
{
    const QString path = folder + QLatin1String(kArchiveFileName);
    createArchive(path);
    fulltext::dropIndex(*Connection::open(path));
    return test::runShell(path, sql).exitCode == 0;
}

} // namespace

class TestQuickSearch : public QObject {
    Q_OBJECT
private slots:
    void typeSeeOpen()
    {
        QTemporaryDir dir;
        const QString folder = dir.path() + u'/';
        QVERIFY(archiveWithoutIndex(
            folder,
            QStringLiteral("INSERT INTO paper(id, title, ParentPaperID, indexid, typeid, plaintext, extname) VALUES "
                           "('2024-05-01 10:00:00', 'Harbor notes', '0', 0, 4, 'boats and tides', '.txt'),"
                           "('2024-05-01 10:00:01', 'Recipes', '0', 1, 4, 'a harbor side cafe', '.txt'),"
                           "('2024-05-01 10:00:02', 'Other', '0', 2, 4, 'nothing here', '.txt'),"
                           "('2024-05-01 10:00:03', 'Lighthouse', '2024-05-01 10:00:01', 0, 4, 'a lamp', '.txt');")));

        test::ScriptedPrompter prompter;
        FakeWebView* web = nullptr;
        auto form = test::makeWindow(folder, &prompter, &web);
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        QTRY_VERIFY(fulltext::hasIndex(*form->state().pQ->connection()));
        QTRY_COMPARE(fulltext::pendingCount(*form->state().pQ->connection()), qint64(0));

        QLineEdit* field = form->Edit_QuickSearch;
        QTest::keyClick(form.get(), Qt::Key_K, Qt::ControlModifier);
        QTRY_VERIFY(field->hasFocus());
        QTest::keyClicks(field, QStringLiteral("harb"));
        QTRY_COMPARE(form->ListView->topLevelItemCount(), 2);
        QCOMPARE(form->ListView->topLevelItem(0)->text(ColTitle), QStringLiteral("Harbor notes")); // title first
        QCOMPARE(form->ListView->topLevelItem(1)->text(ColTitle), QStringLiteral("Recipes"));
        QVERIFY(form->ListView->topLevelItem(1)->toolTip(ColTitle).contains(QStringLiteral("harbor side")));
        QVERIFY(form->Splitter_Bottom->sizes().value(1) > 0); // the result panel is open

        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(form->state().currentItemId, QStringLiteral("2024-05-01 10:00:00"));
        QCOMPARE(form->Memo->toPlainText(), QStringLiteral("boats and tides"));

        // Punctuation only: nothing, and no error.
        field->clear();
        QTest::keyClicks(field, QStringLiteral("\"*:-"));
        QTRY_COMPARE(form->ListView->topLevelItemCount(), 0);
        QVERIFY(!form->state().statusPanels[0]->text().contains(QStringLiteral("could not")));

        // A line says where its item lies; the status bar no longer
        // describes the item shown before.
        field->clear();
        QTest::keyClicks(field, QStringLiteral("lighthouse"));
        QTRY_COMPARE(form->ListView->topLevelItemCount(), 1);
        QCOMPARE(form->ListView->topLevelItem(0)->text(ColParent), QStringLiteral("Recipes"));
        QCOMPARE(form->state().statusPanels[0]->text(), QStringLiteral("Found 1 results"));
        QCOMPARE(form->state().statusPanels[1]->text(), QString());

        // An edit, stored when another item is opened, is found at once.
        form->Memo->setPlainText(QStringLiteral("a zeppelin over the bay"));
        form->Memo->document()->setModified(true);
        field->clear();
        QTest::keyClicks(field, QStringLiteral("recipes"));
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(form->state().currentItemId, QStringLiteral("2024-05-01 10:00:01"));
        field->clear();
        QTest::keyClicks(field, QStringLiteral("zeppelin"));
        QTRY_COMPARE(form->ListView->topLevelItem(0)->text(ColTitle), QStringLiteral("Harbor notes"));
        QCOMPARE(form->ListView->topLevelItemCount(), 1);

        // A pasted query longer than the index takes: its first words are
        // searched for, and the status bar says the rest were left out.
        field->clear();
        field->setText(QStringList(4500, QStringLiteral("harbor")).join(u' '));
        QTest::keyClick(field, Qt::Key_End);
        QTest::keyClicks(field, QStringLiteral(" "));
        QTRY_COMPARE(form->ListView->topLevelItemCount(), 2);
        QVERIFY2(form->state().statusPanels[0]->text().contains(
                     QStringLiteral("only the first 4095 words were searched for; the last 405 were left out")),
                 qPrintable(form->state().statusPanels[0]->text()));

        QTest::keyClick(field, Qt::Key_Escape);
        QCOMPARE(field->text(), QString());
        QCOMPARE(form->ListView->topLevelItemCount(), 0);
    }

    // The index's progress, reported as it goes, never replaces what the user
    // was told (an import's counts), only the item's details or itself.
    void indexProgressLeavesToldMessages_data()
    {
        QTest::addColumn<QString>("told");
        QTest::addColumn<QString>("expected");
        QTest::newRow("nothing told") << QString() << QStringLiteral("The search index is up to date");
        QTest::newRow("an import's counts")
            << QStringLiteral("Imported 700 items.") << QStringLiteral("Imported 700 items.");
    }
    void indexProgressLeavesToldMessages()
    {
        QFETCH(QString, told);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        const QString folder = dir.path() + u'/';
        // Enough waiting items for the indexer to report its progress.
        QVERIFY(archiveWithoutIndex(
            folder,
            QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 700) "
                           "INSERT INTO paper(id, title, ParentPaperID, indexid, typeid, plaintext, extname) "
                           "SELECT printf('item %04d', i), 'note ' || i, '0', i, 4, 'text ' || i, '.txt' FROM n;")));

        test::ScriptedPrompter prompter;
        auto form = test::makeWindow(folder, &prompter);
        if (!told.isEmpty())
            form->state().reportStatus(told);
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        QTRY_COMPARE(fulltext::pendingCount(*form->state().pQ->connection()), qint64(0));
        QTRY_COMPARE(form->state().statusPanels[0]->text(), expected);
        QTest::qWait(100);
        QCOMPARE(form->state().statusPanels[0]->text(), expected);
    }
};

QTEST_MAIN(TestQuickSearch)
#include "test_quick_search.moc"
