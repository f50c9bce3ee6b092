/*
 * Builds a MainState whose pointers refer to the fixture's own members and to the web view passed
 * in, so the view must outlive the fixture. Members are built in declaration order. archive comes
 * first, so its file already exists when the constructor body opens pQ on it. addItem keeps a
 * database row and a tree node in step, and shell() reads values back through a separate sqlcipher
 * process rather than through pQ.
 */
#pragma once
// A main-window state over a fresh archive, with real widgets and the given
// web view, for the show and store tests.

#include "catalog/NodeData.h"
#include "common/MainState.h"
#include "content/WebView.h"
#include "store/Archive.h"
#include "tests/support/ArchiveFixture.h"
#include "tests/support/ScriptedPrompter.h"
#include "tests/support/SettableClock.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QStackedWidget>
#include <QTreeWidget>

namespace tallowmere::test {

struct StateFixture {
    ArchiveFolder archive;
    QTemporaryDir work; // temp folder and source files live below
    Dataset pQ;
    SettableClock clock;
    ScriptedPrompter prompter;
    QTreeWidget tree;
    QStackedWidget stack;
    QPlainTextEdit* memo = new QPlainTextEdit(&stack);
    QPlainTextEdit* memo64k = new QPlainTextEdit(&stack);
    QWidget* webPlace = nullptr;
    QLabel panels[4];
    QProgressBar gauge;
    QAction autoSave {QStringLiteral("Autosave Text"), nullptr};
    QAction findDoc {QStringLiteral("Find in this document"), nullptr};
    MainState state;

    explicit StateFixture(WebView& web)
    {
        QDir(work.path()).mkpath(QStringLiteral("temp"));
        QDir(work.path()).mkpath(QStringLiteral("src"));
        webPlace = web.widget() ? web.widget() : new QWidget;
        webPlace->setObjectName(QStringLiteral("CppWebBrowser"));
        stack.addWidget(webPlace);
        stack.addWidget(memo64k);
        stack.addWidget(memo);
        autoSave.setCheckable(true);
        autoSave.setChecked(true);
        // Opens the file that the ArchiveFolder constructor created, so pQ starts on an empty
        // archive.
        openArchiveDatabase(pQ, archive.path);
        state.pQ = &pQ;
        state.archiveOpen = true;
        // tempFolder() ends in "/", so file names can be appended to it directly.
        state.tempFolder = tempFolder();
        state.tree = &tree;
        state.memo = memo;
        state.memo64k = memo64k;
        state.web = &web;
        state.contentStack = &stack;
        for (int i = 0; i < 4; ++i)
            state.statusPanels[i] = &panels[i];
        state.gauge = &gauge;
        state.autoSaveAction = &autoSave;
        state.findDocAction = &findDoc;
        state.prompter = &prompter;
        state.clock = &clock;
    }

    QString tempFolder() const { return work.path() + QStringLiteral("/temp/"); }
    QString src(const QString& name) const { return work.path() + QStringLiteral("/src/") + name; }

    // Writes a source file (making its folder).
    QString writeSource(const QString& name, const QByteArray& bytes) const
    {
        const QString path = src(name);
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

    // Inserts a row the way adding does, with a tree node for its record.
    QTreeWidgetItem* addItem(const QString& id, const QString& title, int code, const QString& ext = QString())
    {
        // The id fills %2 three times, as id, createtime and ModifyTime. The title and id fill %1
        // and %2 in the first arg() call, then the code fills %3 as a bare number and the quoted
        // extension fills %4.
        const QString sql =
            QStringLiteral(
                "insert into paper(title,id,ParentPaperID,indexid,typeid,createtime,ModifyTime,ExtName,SizeByte) "
                "values(%1,%2,'0',0,%3,%2,%2,%4,0)")
                .arg(quoted(title), quoted(id))
                .arg(code)
                .arg(quoted(ext));
        if (!runStatement(pQ, sql))
            qFatal("insert failed");
        TNodeData rec;
        rec.ID = id;
        rec.Title = title;
        rec.ParentPaperID = QStringLiteral("0");
        rec.typeid_ = QString::number(code);
        rec.createtime = id;
        rec.ModifyTime = id;
        rec.ExtName = ext;
        // The record mirrors the inserted row's fields, so the tree and the table agree.
        // addTopLevelItem hands ownership of the node to the tree.
        auto* node = new TNode(rec);
        tree.addTopLevelItem(node);
        return node;
    }

    // One value of one row, read by the sqlcipher shell as an independent reader.
    QString shell(const QString& sql) const
    {
        // The ';' is appended here, so callers pass a bare statement. On a non-zero exit code this
        // warns and still returns whatever output the shell produced.
        const ShellResult r = runShell(archive.path, sql + u';');
        if (r.exitCode != 0)
            qWarning("sqlcipher: %s", qPrintable(r.err));
        return r.out;
    }
};

} // namespace tallowmere::test
