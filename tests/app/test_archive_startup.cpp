// The archive at start and over a run, through the main window on real files:
// no archive, one that cannot be opened, a read-only one, a damaged one.

#include "app/ArchiveLock.h"
#include "app/MainForm.h"
#include "common/PasswordDialog.h"
#include "common/UserSettings.h"
#include "search/SearchForm.h"
#include "store/FullText.h"
#include "catalog/MoveItems.h"
#include "catalog/NodeData.h"
#include "common/ActionError.h"
#include "tests/support/ArchiveFixture.h"
#include "tests/support/ScriptedPrompter.h"
#include "tests/support/WindowFixture.h"
#include "store/Compaction.h"
#include "transfer/GiveContent.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSplitter>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QtTest>

using namespace tallowmere;

namespace {

QByteArray digest(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// A program folder, with the window started over it once it is prepared.
struct Folder {
    QTemporaryDir dir;
    QString folder = dir.path() + u'/';
    QString archive = folder + QStringLiteral("bbk.dat");
    test::ScriptedPrompter prompter;
    FakeWebView* web = nullptr;
    std::unique_ptr<TForm_Main> form;

    void makeArchive(const QString& rows = QString())
    {
        createArchive(archive);
        if (!rows.isEmpty())
            QCOMPARE(test::runShell(archive, rows).exitCode, 0);
    }
    void start(const QString& capture = QString()) { form = test::makeWindow(folder, &prompter, &web, capture); }
    QString status() const { return form->state().statusPanels[0]->text(); }
    QString statusTip() const { return form->state().statusPanels[0]->toolTip(); }
    QString sql(const QString& query) const { return test::runShell(archive, query).out; }
    QTreeWidgetItem* node(const char* title) const
    {
        const auto hits = form->TreeView_Main->findItems(QString::fromUtf8(title),
                                                         Qt::MatchExactly | Qt::MatchRecursive);
        return hits.isEmpty() ? nullptr : hits.first();
    }
};

void answerNewTextDocument()
{
    QTimer::singleShot(0, [] {
        auto* dialog = qobject_cast<TForm_GiveContent*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        dialog->selectMethod(TForm_GiveContent::NewTextDocument);
        dialog->Button_OK->click();
    });
}

// Where text holding needle is kept by any widget of the program, shown or
// hidden (a hidden dialog shows it again when opened): "object: text".
QStringList widgetsHolding(const QString& needle)
{
    QStringList found;
    auto check = [&](QObject* w, const QString& where, const QString& text) {
        if (text.contains(needle, Qt::CaseInsensitive))
            found << w->objectName() + u'/' + where + QStringLiteral(": ") + text.left(80);
    };
    for (QWidget* w : QApplication::allWidgets()) {
        check(w, QStringLiteral("window title"), w->windowTitle());
        check(w, QStringLiteral("tool tip"), w->toolTip());
        if (auto* e = qobject_cast<QLineEdit*>(w)) {
            check(w, QStringLiteral("text"), e->text());
            if (e->isUndoAvailable()) { // Ctrl+Z would bring back what was there
                e->undo();
                check(w, QStringLiteral("undo"), e->text());
                e->redo();
            }
        } else if (auto* l = qobject_cast<QLabel*>(w)) {
            check(w, QStringLiteral("text"), l->text());
        } else if (auto* c = qobject_cast<QComboBox*>(w)) {
            for (int i = 0; i < c->count(); ++i)
                check(w, QStringLiteral("item"), c->itemText(i));
        } else if (auto* p = qobject_cast<QPlainTextEdit*>(w)) {
            check(w, QStringLiteral("text"), p->toPlainText());
        } else if (auto* t = qobject_cast<QTreeWidget*>(w)) {
            for (QTreeWidgetItemIterator it(t); *it; ++it)
                for (int col = 0; col < t->columnCount(); ++col) {
                    check(w, QStringLiteral("line"), (*it)->text(col));
                    check(w, QStringLiteral("line tip"), (*it)->toolTip(col));
                }
        }
    }
    return found;
}

const QString kTwoItems = QStringLiteral(
    "insert into paper(id,title,ParentPaperID,indexid,typeid,content) values"
    "('2024-01-01 00:00:00','First','0',0,4,'one'),('2024-01-01 00:00:01','Second','0',1,4,'two');");

} // namespace

class TestArchiveStartup : public QObject {
    Q_OBJECT
private slots:
    // No "bbk.dat": the start names the file and why, and offers a new empty
    // archive there. Yes makes it, and what is typed into a new text document
    // is kept; No ends the program, makes nothing and adds nothing.
    void missingArchive_data()
    {
        QTest::addColumn<bool>("makeNew");
        QTest::newRow("new archive made") << true;
        QTest::newRow("quit") << false;
    }
    void missingArchive()
    {
        QFETCH(bool, makeNew);
        Folder f;
        f.prompter.answers = {makeNew};
        f.start();
        QCOMPARE(f.prompter.warnings.size(), 1);
        const QString offer = f.prompter.warnings.first();
        QVERIFY2(offer.contains(f.archive) && offer.contains(QLatin1String("the file does not exist"))
                     && offer.contains(QLatin1String("new, empty archive")),
                 qPrintable(offer));
        QCOMPARE(f.form->quitAtStart(), !makeNew);
        QCOMPARE(f.form->state().archiveOpen, makeNew);
        QCOMPARE(QFile::exists(f.archive), makeNew);
        if (!makeNew) {
            // Nothing to add into: refused before the New Item dialog opens.
            QVERIFY_THROWS_EXCEPTION(ActionError,
                                     f.form->findChild<QAction*>(QStringLiteral("MenuItem_AddItem"))->trigger());
            QCOMPARE(f.form->TreeView_Main->topLevelItemCount(), 0);
            QVERIFY(!QFile::exists(f.archive));
            return;
        }
        f.form->show();
        answerNewTextDocument();
        f.form->findChild<QAction*>(QStringLiteral("MenuItem_AddItem"))->trigger();
        f.form->Memo->setFocus();
        QTest::keyClicks(f.form->Memo, QStringLiteral("typed and kept"));
        QVERIFY(f.form->close());
        QCOMPARE(f.sql(QStringLiteral("select title, plaintext from paper;")),
                 QStringLiteral("New Item.txt|typed and kept"));
    }

    // A file that is there but does not open is never replaced: the start
    // names it and the reason, offers nothing, and ends.
    void unopenableArchiveIsLeftAlone()
    {
        Folder f;
        QFile file(f.archive);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QByteArray noise(64 * 1024, '\0');
        QRandomGenerator(3).fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
        file.write(noise);
        file.close();
        // Encrypted pages and noise look alike: the password is asked, and
        // neither a wrong one nor Cancel changes the file.
        f.prompter.passwords = {QStringLiteral("a guess")};
        f.start();
        QCOMPARE(f.prompter.warnings, QStringList());
        QCOMPARE(
            f.prompter.passwordRequests,
            QStringList({f.archive + u'|',
                         f.archive + QStringLiteral("|Wrong password: the archive did not open with it. Try again.")}));
        QVERIFY(f.form->quitAtStart());
        QVERIFY(f.form->state().unlockCancelled);
        f.form.reset();
        QCOMPARE(digest(f.archive), QCryptographicHash::hash(noise, QCryptographicHash::Sha256));
    }

    // An archive with a password of its own asks for it before anything else;
    // once given, the tree loads, the command line's capture is added, and
    // the exit's compaction keeps the password.
    void ownPasswordIsAskedFirst()
    {
        Folder f;
        f.makeArchive(kTwoItems);
        QByteArray password("mine");
        changeArchiveKey(f.folder, ArchiveKey(), ArchiveKey::forNewFile(password));
        const QString rows = QStringLiteral("select title from paper order by title;");
        f.prompter.passwords = {QStringLiteral("not mine"), QString(), QStringLiteral("mine")};
        f.start(QStringLiteral("4notes()Captured"));
        QCOMPARE(f.prompter.passwordRequests.size(), 3);
        QVERIFY(f.form->state().archiveOpen);
        QCOMPARE(f.form->TreeView_Main->topLevelItemCount(), 3);
        f.form->state().branchDeleted = true; // the exit compacts
        QVERIFY(f.form->close());
        f.form.reset();
        setSessionKey(ArchiveKey());
        QCOMPARE(test::runShellWithPassword(f.archive, rows, QStringLiteral("mine")).out,
                 QStringLiteral("Captured\nFirst\nSecond"));
        QVERIFY(test::runShell(f.archive, rows).exitCode != 0);
    }

    // In the running window: a password set through "Archive password...",
    // then Lock empties the views and closes the archive until the password is
    // given again; a capture while locked waits for it, or fails on Cancel.
    void passwordSetAndLockInTheWindow()
    {
        Folder f;
        f.makeArchive(kTwoItems);
        // Shown files in a folder of their own, which the lock empties.
        MainFormOptions options;
        options.programFolder = f.folder;
        options.tempFolder = f.folder + QStringLiteral("shown/");
        QVERIFY(QDir().mkpath(options.tempFolder));
        QFile shown(options.tempFolder + QStringLiteral("page.htm"));
        QVERIFY(shown.open(QIODevice::WriteOnly));
        shown.close();
        options.webView = std::make_unique<FakeWebView>();
        options.prompter = &f.prompter;
        f.form = std::make_unique<TForm_Main>(std::move(options));
        auto* lock = f.form->findChild<ArchiveLock*>();
        QVERIFY(lock);
        // Without a password of its own there is nothing to lock.
        lock->lock();
        QVERIFY(!lock->locked());
        QCOMPARE(f.prompter.errors.size(), 1);

        QTimer::singleShot(0, [] {
            auto* dialog = qobject_cast<PasswordDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            QVERIFY(!dialog->findChild<QLineEdit*>(QStringLiteral("current")));
            dialog->findChild<QLineEdit*>(QStringLiteral("new"))->setText(QStringLiteral("w1ndow's"));
            dialog->findChild<QLineEdit*>(QStringLiteral("again"))->setText(QStringLiteral("w1ndow's"));
            dialog->accept();
        });
        lock->changePassword();
        const QString rows = QStringLiteral("select title from paper order by title;");
        QCOMPARE(test::runShellWithPassword(f.archive, rows, QStringLiteral("w1ndow's")).out,
                 QStringLiteral("First\nSecond"));
        QVERIFY(test::runShell(f.archive, rows).exitCode != 0);
        QVERIFY(f.form->state().archiveOpen);

        // Locked and the password not given: everything emptied and closed.
        f.form->TreeView_Main->setCurrentItem(f.node("First"));
        lock->lock();
        QTest::qWait(50);
        QVERIFY(lock->locked());
        QVERIFY(!f.form->state().archiveOpen);
        QVERIFY(!sessionKey().isOwn());
        QCOMPARE(f.form->TreeView_Main->topLevelItemCount(), 0);
        QVERIFY(f.form->Memo->toPlainText().isEmpty() && f.form->Memo_64k->toPlainText().isEmpty());
        QVERIFY(!QFile::exists(f.folder + QStringLiteral("shown/page.htm")));
        QVERIFY(QFile::exists(f.archive));
        QVERIFY_THROWS_EXCEPTION(ActionError, lock->ensureOpen());
        // A wrong password, then the right one: open again with the tree.
        f.prompter.passwords = {QStringLiteral("wrong"), QStringLiteral("w1ndow's")};
        lock->ensureOpen();
        QVERIFY(!lock->locked());
        QVERIFY(f.form->state().archiveOpen);
        QCOMPARE(f.form->TreeView_Main->topLevelItemCount(), 2);

        // The archive's salt cannot be read (the file is not where it was
        // opened): the change is refused with the reason, nothing changed.
        const QByteArray before = digest(f.archive);
        QVERIFY(QFile::rename(f.archive, f.archive + QStringLiteral(".away")));
        QTimer::singleShot(0, [] {
            auto* dialog = qobject_cast<PasswordDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            dialog->findChild<QLineEdit*>(QStringLiteral("current"))->setText(QStringLiteral("w1ndow's"));
            dialog->findChild<QLineEdit*>(QStringLiteral("new"))->setText(QStringLiteral("n3xt one"));
            dialog->findChild<QLineEdit*>(QStringLiteral("again"))->setText(QStringLiteral("n3xt one"));
            dialog->accept();
        });
        f.prompter.errors.clear();
        lock->changePassword();
        QCOMPARE(f.prompter.errors.size(), 1);
        QVERIFY2(f.prompter.errors.first().startsWith(QStringLiteral("The password was not changed: cannot read")),
                 qPrintable(f.prompter.errors.first()));
        QVERIFY(QFile::rename(f.archive + QStringLiteral(".away"), f.archive));
        QCOMPARE(digest(f.archive), before);
        QVERIFY(f.form->state().archiveOpen);
        QCOMPARE(test::runShellWithPassword(f.archive, rows, QStringLiteral("w1ndow's")).out,
                 QStringLiteral("First\nSecond"));
        QVERIFY(f.form->close());
        f.form.reset();
        setSessionKey(ArchiveKey());
    }

    // A password taken from its field leaves no copy in the field: the
    // field's own buffer is overwritten in place, then emptied with its undo
    // history; the dialogs do so for whatever is left when they close.
    void passwordFieldOverwrittenWhenTaken()
    {
        QLineEdit field;
        field.setEchoMode(QLineEdit::Password);
        QTest::keyClicks(&field, QStringLiteral("s3cret"));
        const QString held = field.text(); // the field's own buffer
        QCOMPARE(takePasswordField(&field), QByteArray("s3cret"));
        QCOMPARE(held, QStringLiteral("      "));
        QVERIFY(field.text().isEmpty());
        QVERIFY(!field.isUndoAvailable());

        QString left;
        {
            PasswordDialog dialog(true);
            for (const char* name : {"current", "new", "again"})
                QTest::keyClicks(dialog.findChild<QLineEdit*>(QLatin1String(name)), QStringLiteral("typed"));
            left = dialog.findChild<QLineEdit*>(QStringLiteral("new"))->text();
        }
        QCOMPARE(left, QStringLiteral("     "));
    }

    // A lock leaves nothing of the archive on screen, nor anywhere it would
    // show again: the quick search (its field, undo included, its lines and
    // snippets), the Search dialog's texts and its results, the status bar's
    // details of the item, the editor, the tree, the window's title. The
    // unlock puts back the open branch, the selected item on display and the
    // Search dialog's recent texts.
    void lockLeavesNoArchiveTextOnScreen()
    {
        Folder f;
        f.makeArchive(QStringLiteral(
            "insert into paper(id,title,ParentPaperID,indexid,typeid,createtime,ModifyTime,ExtName,SizeByte,plaintext) "
            "values('2024-01-01 00:00:00','Notebook','0',0,4,'2024-01-01 00:00:00','2024-01-01 "
            "00:00:00','.txt',5,'notes'),"
            "('2024-01-01 00:00:01','SECRETNOTE_PUFFIN88 my bank','2024-01-01 00:00:00',0,4,'2024-01-01 00:00:01',"
            "'2024-03-04 05:06:07','.txt',40,'SECRETNOTE_PUFFIN88 my bank code 4711'),"
            "('2024-01-01 00:00:02','Other','0',1,4,'2024-01-01 00:00:02','2024-01-01 00:00:02','.txt',5,'other');"));
        QByteArray password("mine");
        changeArchiveKey(f.folder, ArchiveKey(), ArchiveKey::forNewFile(password));
        const auto forgetKey = qScopeGuard([&f] {
            f.form.reset();
            setSessionKey(ArchiveKey());
        });
        f.prompter.passwords = {QStringLiteral("mine")};
        f.start();
        QVERIFY(f.form->state().archiveOpen);
        f.form->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.form.get()));
        QTRY_VERIFY_WITH_TIMEOUT(fulltext::hasIndex(*f.form->state().pQ->connection()), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(fulltext::pendingCount(*f.form->state().pQ->connection()), qint64(0), 10000);

        // The note shown, its branch open; a search in the Search dialog,
        // then a quick search.
        QTreeWidgetItem* notebook = f.node("Notebook");
        makeBranch(notebook);
        notebook->setExpanded(true);
        f.form->TreeView_Main->setCurrentItem(notebook->child(0));
        QTest::keyClick(f.form->TreeView_Main, Qt::Key_Return);
        QCOMPARE(f.form->Memo->toPlainText(), QStringLiteral("SECRETNOTE_PUFFIN88 my bank code 4711"));
        QTimer::singleShot(0, f.form.get(), [] {
            auto* dialog = qobject_cast<TForm_Search*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            dialog->ComboBox_Title->setEditText(QStringLiteral("PUFFIN88"));
            QTest::mouseClick(dialog->Button1, Qt::LeftButton);
        });
        f.form->findChild<QAction*>(QStringLiteral("MenuItem_FindAll"))->trigger();
        QCOMPARE(f.form->ListView->topLevelItemCount(), 1);
        f.form->TreeView_Main->setCurrentItem(notebook->child(0));
        QTest::keyClick(f.form->TreeView_Main, Qt::Key_Return);
        QTest::keyClicks(f.form->Edit_QuickSearch, QStringLiteral("puffin88"));
        QTRY_COMPARE(f.form->ListView->topLevelItemCount(), 1);
        f.form->TreeView_Main->setCurrentItem(notebook->child(0));
        QTest::keyClick(f.form->TreeView_Main, Qt::Key_Return);
        const QStringList needles {QStringLiteral("PUFFIN88"), QStringLiteral("4711"), QStringLiteral("2024-03-04")};
        for (const QString& needle : needles) // the test sees them while open
            QVERIFY2(!widgetsHolding(needle).isEmpty(), qPrintable(needle));

        auto* lock = f.form->findChild<ArchiveLock*>();
        lock->lock();
        QTest::qWait(50); // the password is asked for, and not given
        QVERIFY(lock->locked());
        for (const QString& needle : needles)
            QVERIFY2(widgetsHolding(needle).isEmpty(), qPrintable(widgetsHolding(needle).join(u'\n')));
        QVERIFY(!f.form->windowTitle().contains(QStringLiteral("Notebook")));
        QCOMPARE(f.status(), QStringLiteral("Locked"));
        QCOMPARE(f.form->state().statusPanels[1]->text(), QStringLiteral("Last modified time : "));
        QCOMPARE(f.form->Splitter_Bottom->sizes().value(1), 0); // the result panel closed
        QVERIFY(!f.form->Edit_QuickSearch->isEnabled());

        f.prompter.passwords = {QStringLiteral("mine")};
        QVERIFY(lock->unlock());
        QVERIFY(f.form->Edit_QuickSearch->isEnabled());
        notebook = f.node("Notebook");
        QVERIFY(notebook && notebook->isExpanded());
        QCOMPARE(nodeData(f.form->TreeView_Main->currentItem())->ID, QStringLiteral("2024-01-01 00:00:01"));
        QCOMPARE(f.form->Memo->toPlainText(), QStringLiteral("SECRETNOTE_PUFFIN88 my bank code 4711"));
        QCOMPARE(f.form->state().currentItemId, QStringLiteral("2024-01-01 00:00:01"));
        QVERIFY(f.form->state().statusPanels[1]->text().contains(QStringLiteral("2024-03-04")));
        QCOMPARE(f.form->Form_Search->ComboBox_Title->itemText(0), QStringLiteral("PUFFIN88"));
        QVERIFY(f.form->close());
        f.form.reset();
        setSessionKey(ArchiveKey());
    }

    // Setting or changing the password lets go of every plain copy of what
    // was shown before under the old one, as a lock does; the item on display
    // is shown again, from memory now.
    void passwordSetLeavesNoPlainCopies_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("shown"); // its plain copy in the private folder
        QTest::newRow("file") << 0 << QStringLiteral("Statement.bin") << QStringLiteral("Statement.bin");
        QTest::newRow("page with companion folder")
            << 13 << QStringLiteral("Saved.htm") << QStringLiteral("Saved_files/a.css");
    }
    void passwordSetLeavesNoPlainCopies()
    {
        QFETCH(int, code);
        QFETCH(QString, title);
        QFETCH(QString, shown);
        Folder f;
        f.makeArchive(
            QStringLiteral("insert into paper(id,title,ParentPaperID,indexid,typeid,ExtName,SizeByte,content) "
                           "values('2024-01-01 00:00:00','%1','0',0,%2,'%3',11,cast('PLAINSECRET' as blob));"
                           "insert into fileblock(paperid,indexid,thesize,TheFileName,block) "
                           "values('2024-01-01 00:00:00',0,9,'a.css',cast('p { x: 1 }' as blob));")
                .arg(title)
                .arg(code)
                .arg(QFileInfo(title).suffix().prepend(u'.')));
        MainFormOptions options;
        options.programFolder = f.folder;
        options.tempFolder = f.folder + QStringLiteral("shown/");
        QVERIFY(QDir().mkpath(options.tempFolder));
        auto web = std::make_unique<FakeWebView>();
        FakeWebView* view = web.get();
        options.webView = std::move(web);
        options.prompter = &f.prompter;
        f.form = std::make_unique<TForm_Main>(std::move(options));
        const auto forgetKey = qScopeGuard([&f] {
            f.form.reset();
            setSessionKey(ArchiveKey());
        });
        f.form->TreeView_Main->setCurrentItem(f.node(title.toUtf8().constData()));
        QTest::keyClick(f.form->TreeView_Main, Qt::Key_Return);
        QVERIFY(QFile::exists(f.folder + QStringLiteral("shown/") + shown));

        auto setPassword = [&](const char* current, const char* next) {
            QTimer::singleShot(0, [current, next] {
                auto* dialog = qobject_cast<PasswordDialog*>(QApplication::activeModalWidget());
                QVERIFY(dialog);
                if (auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("current")))
                    field->setText(QString::fromUtf8(current));
                dialog->findChild<QLineEdit*>(QStringLiteral("new"))->setText(QString::fromUtf8(next));
                dialog->findChild<QLineEdit*>(QStringLiteral("again"))->setText(QString::fromUtf8(next));
                dialog->accept();
            });
            f.form->findChild<ArchiveLock*>()->changePassword();
        };
        setPassword("", "first one");
        QCOMPARE(f.status(), QStringLiteral("Password set"));
        QCOMPARE(
            QDir(f.folder + QStringLiteral("shown")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList());
        // Shown again, handed over in memory.
        QCOMPARE(view->shownMains.value(view->shownMains.size() - 1), title);
        QCOMPARE(view->shownFiles.last().value(title), QByteArray("PLAINSECRET"));

        // A copy left while the password was the first one goes at a change too.
        QFile left(f.folder + QStringLiteral("shown/left.htm"));
        QVERIFY(left.open(QIODevice::WriteOnly));
        left.close();
        setPassword("first one", "second one");
        QCOMPARE(f.status(), QStringLiteral("Password set"));
        QVERIFY(!left.exists());
        QVERIFY(f.form->close());
        f.form.reset();
        setSessionKey(ArchiveKey());
    }

    // With "archive/lockAfterIdleMinutes" set, the window locks after that
    // long without input (a minute shortened here): views, archive and the
    // private folder emptied; input before then starts the wait again, and
    // the password opens the archive with its tree.
    void idleLock()
    {
        Folder f;
        f.makeArchive(kTwoItems);
        QByteArray password("mine");
        changeArchiveKey(f.folder, ArchiveKey(), ArchiveKey::forNewFile(password));
        userSettings()->clear();
        userSettings()->setValue(QLatin1String(kIdleLockSetting), 2);
        MainFormOptions options;
        options.programFolder = f.folder;
        options.tempFolder = f.folder + QStringLiteral("shown/");
        QVERIFY(QDir().mkpath(options.tempFolder));
        auto web = std::make_unique<FakeWebView>();
        FakeWebView* view = web.get();
        options.webView = std::move(web);
        options.prompter = &f.prompter;
        f.prompter.passwords = {QStringLiteral("mine")};
        f.form = std::make_unique<TForm_Main>(std::move(options));
        QVERIFY(f.form->state().archiveOpen);
        auto* lock = f.form->findChild<ArchiveLock*>();
        QVERIFY(lock);
        lock->setIdleMinuteLength(std::chrono::milliseconds(500)); // idle after a second
        f.form->TreeView_Main->setCurrentItem(f.node("First"));
        f.form->Memo->setPlainText(QStringLiteral("on display"));
        QFile shown(f.folder + QStringLiteral("shown/page.htm"));
        QVERIFY(shown.open(QIODevice::WriteOnly));
        shown.close();

        // Input every 100 ms for two seconds keeps it open.
        for (int i = 0; i < 20; ++i) {
            QTest::qWait(100);
            QTest::keyClick(f.form->TreeView_Main, Qt::Key_Shift);
        }
        QVERIFY(!lock->locked());
        QVERIFY(f.form->state().archiveOpen);

        // Left alone, it locks; the password asked for is not given.
        QTRY_VERIFY_WITH_TIMEOUT(lock->locked(), 10000);
        QTRY_COMPARE(f.prompter.passwordRequests.size(), 2);
        QVERIFY(!f.form->state().archiveOpen);
        QVERIFY(!sessionKey().isOwn());
        QCOMPARE(f.form->TreeView_Main->topLevelItemCount(), 0);
        QVERIFY(f.form->Memo->toPlainText().isEmpty() && f.form->Memo_64k->toPlainText().isEmpty());
        QCOMPARE(view->navigations.value(view->navigations.size() - 1), QStringLiteral("about:blank"));
        QCOMPARE(
            QDir(f.folder + QStringLiteral("shown")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList());

        f.prompter.passwords = {QStringLiteral("mine")};
        QVERIFY(lock->unlock());
        QVERIFY(f.form->state().archiveOpen);
        QCOMPARE(f.form->TreeView_Main->topLevelItemCount(), 2);
        // The wait starts again once open.
        QTRY_VERIFY_WITH_TIMEOUT(lock->locked(), 10000);
        userSettings()->clear();
        QVERIFY(f.form->close());
        f.form.reset();
        setSessionKey(ArchiveKey());
    }

    // A read-only archive is shown and read, says so in the status bar, and
    // refuses every change with the reason; the file stays as it was.
    void readOnlyArchiveRefusesChanges()
    {
        Folder f;
        f.makeArchive(kTwoItems);
        QVERIFY(QFile::setPermissions(f.archive, QFile::ReadOwner | QFile::ReadGroup));
        const QByteArray before = digest(f.archive);
        // A capture handed over on the command line is refused too.
        f.start(QStringLiteral("7http://example.invalid/()Captured"));
        QVERIFY(f.form->state().archiveOpen);
        QVERIFY(f.form->state().archiveReadOnly);
        QVERIFY2(f.status().contains(QLatin1String("read-only")), qPrintable(f.status()));
        QVERIFY(f.statusTip().contains(QLatin1String("read-only (the file is marked read-only)")));
        QCOMPARE(f.form->TreeView_Main->topLevelItemCount(), 2);
        QVERIFY(f.form->Memo->isReadOnly() && f.form->Memo_64k->isReadOnly());
        QCOMPARE(f.prompter.errors.size(), 1);
        QVERIFY2(f.prompter.errors.first().contains(QLatin1String("Nothing was added: the archive is read-only")),
                 qPrintable(f.prompter.errors.first()));

        QTreeWidgetItem* first = f.node("First");
        QTreeWidgetItem* second = f.node("Second");
        f.form->TreeView_Main->setCurrentItem(first);
        // Add, before the dialog opens.
        QVERIFY_THROWS_EXCEPTION(ActionError,
                                 f.form->findChild<QAction*>(QStringLiteral("MenuItem_AddSub"))->trigger());
        // Delete, before the question.
        QVERIFY_THROWS_EXCEPTION(ActionError, f.form->MenuItem_DelClick());
        QCOMPARE(f.prompter.asked, QStringList());
        // Move.
        QVERIFY_THROWS_EXCEPTION(ActionError, moveNode(f.form->state(), second, first, kLastChild));
        // Rename: the label keeps its title and the user is told why.
        QString label = QStringLiteral("Renamed");
        f.form->TreeView_MainEdited(first, label);
        QCOMPARE(label, QStringLiteral("First"));
        QCOMPARE(f.prompter.errors.size(), 2);
        QVERIFY(
            f.prompter.errors.last().startsWith(QLatin1String("The item keeps its title: the archive is read-only")));

        QCOMPARE(f.form->TreeView_Main->topLevelItemCount(), 2);
        QCOMPARE(first->childCount(), 0);
        QVERIFY(f.form->close());
        QCOMPARE(digest(f.archive), before);
    }

    // 8 KB of random bytes in the middle of a large archive: the tree loads
    // at once, the check finds the damage beside it and says so once, and the
    // exit writes nothing into the file.
    void damagedArchiveIsToldOnce()
    {
        Folder f;
        f.makeArchive(QStringLiteral(
            "with recursive n(i) as (select 1 union all select i + 1 from n where i < 40) "
            "insert into paper(id,title,ParentPaperID,indexid,typeid,content) "
            "select 'item' || i, 'Item ' || i, '0', i, 0, randomblob(200000) from n;"
            "insert into paper(id,title,ParentPaperID,indexid,typeid) values('orphan','Orphan','gone',0,4);"));
        QFile file(f.archive);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QByteArray noise(8192, '\0');
        QRandomGenerator(5).fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
        QVERIFY(file.seek(file.size() / 2));
        file.write(noise);
        file.close();
        const QByteArray before = digest(f.archive);

        f.start();
        QVERIFY(f.form->state().archiveOpen);
        QVERIFY(f.form->TreeView_Main->topLevelItemCount() > 0);
        QCOMPARE(f.prompter.messages, QStringList()); // told later, not before the tree
        QTRY_COMPARE_WITH_TIMEOUT(f.prompter.messages.size(), 1, 60000);
        const QString told = f.prompter.messages.first();
        QVERIFY2(told.startsWith(QLatin1String("Damaged archive: ")) && told.contains(f.archive)
                     && told.contains(QLatin1String("make a copy of the file")),
                 qPrintable(told));
        QVERIFY2(f.status().contains(QLatin1String("damaged")), qPrintable(f.status()));
        QVERIFY(f.statusTip().contains(QLatin1String("make a copy of the file")));
        QVERIFY(f.form->state().archiveDamaged);
        QVERIFY(f.form->close());
        QCOMPARE(f.prompter.messages.size(), 1);
        QCOMPARE(digest(f.archive), before); // no clean-up of rows that only look orphaned
    }
};

QTEST_MAIN(TestArchiveStartup)
#include "test_archive_startup.moc"
