// add: a file or a directory, by the rules of the window's New Item and
// directory import.

#include "catalog/MoveItems.h"
#include "store/Archive.h"
#include "store/Statements.h"
#include "store/TypeCode.h"
#include "tools/Cli.h"
#include "tools/Commands.h"
#include "tools/Session.h"
#include "transfer/AddItem.h"
#include "transfer/DirectoryImport.h"
#include "transfer/GiveContent.h"
#include "transfer/NewItemFlow.h"

#include <QFileInfo>

#include <exception>

namespace tallowmere::cli {

// Checks the arguments, classifies PATH the way the New Item dialog does, opens a session, places
// and adds the item, and imports into it when it is a directory. On success it prints the new id
// on standard output and returns kExitOk; every other outcome returns a non-zero exit code.
int addCommand(const QStringList& given)
{
    int exit = kExitOk;
    const auto args = commandArgs(
        given, QStringLiteral("add PATH [--under ID | --after ID] [--title T] [--subdirs] [--yes]"),
        QStringLiteral(
            "Adds the file or directory PATH as the window's New Item does and prints the new item's id: the\n"
            "same type codes and companion folders; a directory becomes a text item holding every page, web\n"
            "archive and text file in it (--subdirs: with its sub-directories as folder items). --under ID\n"
            "adds it as the last item below ID, --after ID right below ID, neither at the top level. --title\n"
            "gives it another title than the file's name. An import of more than 10485760 bytes is asked\n"
            "about first (on the terminal; --yes answers Yes). Exit 1 when the answer was No, or when the\n"
            "directory holds nothing to import (then nothing is added). A text file is read in the encoding\n"
            "its byte-order mark or its bytes show; one that would not read back unchanged is stored as a\n"
            "file, byte for byte (said on standard error)."),
        {QStringLiteral("--under"), QStringLiteral("--after"), QStringLiteral("--title")},
        {QStringLiteral("--subdirs"), QStringLiteral("--yes")}, 1, 1, &exit);
    // On a parse problem commandArgs gives back no arguments and leaves the code to return in
    // exit.
    if (!args)
        return exit;
    // Each place option would overwrite reference in the loop below, so giving both is refused.
    if (args->has(QStringLiteral("--under")) && args->has(QStringLiteral("--after")))
        return fail(QStringLiteral("give --under or --after, not both"));
    const QString title = args->value(QStringLiteral("--title"));
    // An absent --title gives an empty value, so the blank check applies only when the option was
    // given.
    if (args->has(QStringLiteral("--title")) && title.trimmed().isEmpty())
        return fail(QStringLiteral("--title needs a title that is not blank"));

    // The path as the dialog's field would hold it: absolute, so that titles
    // and companion folders come out as in the window.
    const QString path = QFileInfo(args->positional.first()).absoluteFilePath();
    // isDir is false for a path that does not exist, so a missing path is classified as a file.
    const bool directory = QFileInfo(path).isDir();
    QString refusal;
    NewItemResult choice = newItemFromPath(path, directory, &refusal);
    if (!refusal.isEmpty())
        return fail(QStringLiteral("%1 (%2)").arg(refusal.trimmed(), args->positional.first()));
    // Set after classification, so only --subdirs decides it, whatever newItemFromPath chose.
    choice.includeSubdirectories = args->has(QStringLiteral("--subdirs"));

    try {
        // Built inside the try, so an exception from opening or checking the archive ends as a
        // one-line failure.
        Session session(*args, args->has(QStringLiteral("--yes")));
        requireSoundArchive(session.pQ.connection());
        // Without a place given, the new item goes last at the top level, as
        // "Add sibling below" on the last top-level item puts it.
        const int tops = session.tree.topLevelItemCount();
        // With an empty tree, reference stays null and the item goes to the top level.
        QTreeWidgetItem* reference = tops > 0 ? session.tree.topLevelItem(tops - 1) : nullptr;
        int placement = kBelow;
        // At most one option is present by now, so reference and placement are set at most once:
        // --under gives kLastChild and --after gives kBelow, both relative to the node named by
        // the ID.
        for (const QString& option : {QStringLiteral("--under"), QStringLiteral("--after")}) {
            if (!args->has(option))
                continue;
            reference = session.node(args->value(option));
            if (!reference) {
                say(stderr, QStringLiteral("tallowmere-cli: no item %1 in the tree").arg(args->value(option)));
                // An unknown ID exits with kExitNone before anything is written.
                return kExitNone;
            }
            placement = option == u"--under" ? kLastChild : kBelow;
        }
        // The code returned here is the one addItem uses, and it can differ from choice.typeCode,
        // as the text-stored-as-file branch below shows.
        const int code = applyNewItemChoice(session.state, choice);
        // The directory is looked at (and the size question asked) before
        // anything is added, so that nothing to import or a No leaves no
        // empty directory item behind.
        ImportPlan plan;
        if (code == kTypeDirectory) {
            plan = planDirectoryImport(session.state);
            if (plan.declined) {
                say(stderr, QStringLiteral("tallowmere-cli: nothing was added (the answer was No; --yes answers Yes)"));
                return kExitNone;
            }
            // go being false without a No means the directory holds nothing to import, and
            // plan.why gives the reason.
            if (!plan.go) {
                say(stderr, QStringLiteral("tallowmere-cli: ") + plan.why + QStringLiteral(" Nothing was added."));
                return kExitNone;
            }
        } else if (code == kTypeOtherFile && choice.typeCode == kTypeText) {
            say(stderr, QStringLiteral("tallowmere-cli: ") + notTextNote(path));
        }
        QString failure;
        // A store failure shows in the failure text; the check after it also treats a null node,
        // or any message the session collected, as a failure.
        QTreeWidgetItem* node = addItem(session.state, reference, placement, code, true, &failure);
        if (!failure.isEmpty())
            return fail(QStringLiteral("%1 was not added: %2. The archive is as it was.")
                            .arg(args->positional.first(), userMessage(failure)));
        if (!node || !session.told().isEmpty())
            return fail(userMessage(session.told().value(0, QStringLiteral("nothing was added"))));
        // The id is read from the state's current item as addItem left it, for use by the rename
        // and the printed output.
        const QString id = session.state.currentItemId;
        // If the rename fails, the item is already stored, so its id is still printed and the
        // change announced before failing.
        if (args->has(QStringLiteral("--title")) && !runStatement(session.pQ, stmt::renameItem(id, title))) {
            announceChange(session);
            say(stdout, id);
            return fail(QStringLiteral("the item %1 was added, but its title could not be set").arg(id));
        }
        ImportSummary imported;
        if (code == kTypeDirectory) {
            // The import works under the current tree item, so the new node is made current first,
            // and the plan made earlier is reused so no second question is asked.
            session.tree.setCurrentItem(node);
            imported = directoryImport(session.state, &plan);
        }
        // The change is announced and the id printed before import failures are checked, so a
        // partial import still names the item that holds what was stored.
        announceChange(session);
        say(stdout, id);
        // What was stored stays; the count and the reason say where it stopped.
        if (!imported.failure.isEmpty())
            return fail(importSummaryText(imported, path));
        if (!session.told().isEmpty())
            return fail(userMessage(session.told().join(u' ')));
    } catch (const std::exception& e) {
        // Any exception raised in the session, or in the calls inside this block, ends through
        // fail with its own text passed to userMessage.
        return fail(userMessage(QString::fromUtf8(e.what())));
    }
    return kExitOk;
}

} // namespace tallowmere::cli
