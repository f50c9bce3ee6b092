// Every way the program changes an item's title or text keeps the full-text
// index true: each operation of the table is followed by the queries that
// must (and must no longer) find the item.

#include "capture/PageCompletion.h"
#include "catalog/CatalogTree.h"
#include "catalog/RenameDelete.h"
#include "content/StoreContent.h"
#include "store/FullText.h"
#include "store/OrphanCleanUp.h"
#include "store/TypeCode.h"
#include "tests/support/FakeWebView.h"
#include "tests/support/StateFixture.h"
#include "transfer/AddItem.h"
#include "transfer/DirectoryImport.h"

#include <QPlainTextEdit>
#include <QtTest>
#include <functional>

using namespace tallowmere;
using namespace tallowmere::test;

// Runs a fixed sequence of writes on one shared fixture, and each step builds on the items that
// earlier steps left behind. The order of the steps array is therefore part of the test.
class TestFullTextPaths : public QObject {
    Q_OBJECT
private slots:
    void everyWritePathIsIndexed()
    {
        FakeWebView web;
        StateFixture f(web);
        CatalogTree labels; // the rename's label-editing flag
        auto conn = f.pQ.connection();
        // Collects the title of each hit in the order fulltext::search returns them. Because
        // QStringList equality is ordered, an expectation checks order as well as membership.
        auto titlesOf = [&](const QString& query) {
            QStringList out;
            for (const auto& h : fulltext::search(*conn, query))
                out << h.title;
            return out;
        };
        // Set by the first and the captured-page steps and used by later ones; moving a step ahead
        // of the step that sets its node would hand null to nodeData, finishRename or
        // deleteBranch.
        QTreeWidgetItem* note = nullptr;
        QTreeWidgetItem* page = nullptr;

        struct Step {
            const char* name;
            std::function<void()> run;
            QList<QPair<QString, QStringList>> expect; // query -> titles found
        };
        const Step steps[] = {
            {"new text item",
             [&] {
                 // The expected title New Item.txt is the last path part of this source.
                 f.state.captureSource = QStringLiteral("c:\\New Item.txt");
                 f.memo->setPlainText(QStringLiteral("alpha notes"));
                 note = addItem(f.state, nullptr, 0, kTypeText);
             },
             {{"alpha", {"New Item.txt"}}}},
            {"edited text stored",
             [&] {
                 f.memo->setPlainText(QStringLiteral("bravo notes"));
                 // Storing replaces the indexed text, so bravo is found and alpha no longer is.
                 QVERIFY(storeContent(f.state, nodeData(note)->ID));
             },
             {{"bravo", {"New Item.txt"}}, {"alpha", {}}}},
            {"rename",
             [&] { finishRename(f.state, labels, note, QStringLiteral("Charlie list")); },
             {{"charlie", {"Charlie list"}}, {"\"new item\"", {}}}},
            {"captured page, then its completion",
             [&] {
                 web.documentPresent = true;
                 web.document = "<html><body>echo page</body></html>";
                 web.text = QStringLiteral("echo foxtrot");
                 f.state.captureSource = QStringLiteral("Golf page");
                 // The captured page is found by its title at once. Its text foxtrot is not found
                 // until completePage runs in the next step.
                 page = addItem(f.state, nullptr, 0, kTypeCapturedPage);
                 QVERIFY(page);
             },
             {{"golf", {"Golf page"}}, {"foxtrot", {}}}},
            {"page completion", [&] { completePage(f.state, nodeData(page)); }, {{"foxtrot", {"Golf page"}}}},
            {"directory import",
             [&] {
                 f.writeSource(QStringLiteral("dir/hotel.txt"), "india juliet");
                 f.writeSource(QStringLiteral("dir/sub/kilo.txt"), "lima");
                 f.state.captureSource = f.src(QStringLiteral("dir"));
                 f.state.includeSubdirs = true;
                 // The import goes under note because note is made current, so deleting that
                 // branch later must remove these items from the index as well.
                 f.tree.setCurrentItem(note);
                 directoryImport(f.state);
             },
             {{"juliet", {"hotel.txt"}}, {"lima", {"kilo.txt"}}, {"sub", {"sub"}}}},
            {"branch deleted", [&] { deleteBranch(f.state, note); }, {{"charlie", {}}, {"juliet", {}}}},
            {"orphan clean-up",
             [&] {
                 // The import's folder "sub" lost its parent with the branch;
                 // its child goes at the next clean-up.
                 cleanUpOrphans(f.pQ);
                 // Taking away this second call leaves kilo.txt indexed, and the lima expectation
                 // then fails. The page golf lies outside the deleted branch and survives both
                 // passes.
                 cleanUpOrphans(f.pQ);
             },
             {{"lima", {}}, {"golf", {"Golf page"}}}},
        };
        for (const Step& step : steps) {
            // QVERIFY inside a step returns only from its lambda, so the loop still goes on to
            // that step's queries.
            step.run();
            // On a mismatch, the message runs the query again to show what was actually found,
            // together with the step's name.
            for (const auto& [query, titles] : step.expect)
                QVERIFY2(
                    titlesOf(query) == titles,
                    qPrintable(QStringLiteral("%1: %2 found %3").arg(step.name, query, titlesOf(query).join(u','))));
        }
    }
};

// Uses the full QTEST_MAIN because the fixture works with widgets such as the tree and the memo.
QTEST_MAIN(TestFullTextPaths)
#include "test_fulltext_paths.moc"
