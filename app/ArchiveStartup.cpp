#include "app/ArchiveStartup.h"

#include "app/ArchiveUnlock.h"
#include "common/InstanceGuard.h"
#include "common/MainState.h"
#include "common/Prompter.h"
#include "store/Archive.h"
#include "store/ArchiveCheck.h"
#include "store/ArchiveKey.h"
#include "store/Compaction.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QObject>
#include <QPlainTextEdit>

namespace tallowmere {

namespace {

const QString kCaption = QStringLiteral("Tallowmere");
// How long the start waits for a command that has the archive alone.
constexpr int kUseWaitMs = 10000;
// Lines of the check's report shown to the user; the rest adds nothing they can act on.
constexpr int kReportLines = 6;

QString archivePath(const ArchiveState& state)
{
    return state.programFolder + QLatin1String(kArchiveFileName);
}

// Where there is no file, a new empty archive may be made; an existing file,
// whatever is wrong with it, is never replaced.
bool offerNewArchive(MainState& state, const QString& path, const QString& reason)
{
    const QString shown = QDir::toNativeSeparators(path);
    if (!state.prompter->warn(state.window, kCaption,
                              QStringLiteral("The archive \"%1\" could not be opened: %2.\n\n"
                                             "Make a new, empty archive there? No ends Tallowmere.")
                                  .arg(shown, reason)))
        return false;
    try {
        createArchive(path);
    } catch (const EngineError& e) {
        state.prompter->error(
            state.window,
            QStringLiteral("No archive could be made at \"%1\": %2\n\nTallowmere ends.").arg(shown, e.message()));
        return false;
    }
    return true;
}

// A state of the archive that lasts the whole run: short in the status bar's
// narrow first panel, whole in its tooltip, which later texts there leave alone.
void tellLasting(MainState& state, const QString& status, const QString& whole)
{
    state.reportStatus(status);
    if (QLabel* panel = state.statusPanels[0])
        panel->setToolTip(whole);
}

void refuseStart(MainState& state, const QString& path, const QString& reason)
{
    state.prompter->message(state.window, kCaption,
                            QStringLiteral("The archive \"%1\" could not be opened: %2.\n\n"
                                           "Tallowmere ends and leaves the file as it is. Make a copy of it before "
                                           "anything else; to start with a new, empty archive, move the file out of "
                                           "this folder first.")
                                .arg(QDir::toNativeSeparators(path), reason));
}

} // namespace

bool openArchiveAtStart(MainState& state)
{
    const QString path = archivePath(state);
    // A command that puts a new file in the archive's place holds the lock
    // alone for a few seconds at most; the window waits that long.
    auto use = std::make_shared<ArchiveUseLock>(path, ArchiveUseLock::Kind::Shared, kUseWaitMs);
    if (!use->acquired()) {
        if (state.prompter)
            state.prompter->message(
                state.window, kCaption,
                QStringLiteral("The archive \"%1\" is being compacted or given a new password by tallowmere-cli.\n\n"
                               "Tallowmere ends and leaves the file as it is; start it again once that has finished.")
                    .arg(QDir::toNativeSeparators(path)));
        state.reportStatus(QStringLiteral("\"%1\" is in use by tallowmere-cli").arg(QLatin1String(kArchiveFileName)));
        return false;
    }
    state.archiveUse = std::move(use);
    recoverInterruptedCompaction(state.programFolder);
    // An archive with a password of its own asks for it before anything else;
    // the tries only read the file.
    if (!sessionKey().isOwn() && state.prompter && needsOwnPassword(path)) {
        if (!unlockArchive(*state.prompter, state.window, path)) {
            state.unlockCancelled = true;
            return false;
        }
        // What an interrupted compaction left is cleared once the key is known.
        recoverInterruptedCompaction(state.programFolder);
    }
    ArchiveOpening opening = openArchive(*state.pQ, path);
    if (!opening.open && state.prompter) {
        const bool noFile = !QFileInfo::exists(path) && !QFileInfo(path).isSymLink();
        const bool leftByCompaction = QFileInfo::exists(state.programFolder + QLatin1String(kCompactSource));
        if (noFile && leftByCompaction)
            refuseStart(state, path,
                        QStringLiteral("an interrupted compaction left it as \"%1\", which could not be renamed back")
                            .arg(QLatin1String(kCompactSource)));
        else if (!noFile)
            refuseStart(state, path, opening.reason);
        else if (offerNewArchive(state, path, opening.reason))
            opening = openArchive(*state.pQ, path);
    }
    state.archiveOpen = opening.open;
    if (!opening.open) {
        state.reportStatus(QStringLiteral("\"%1\" could not be opened").arg(QLatin1String(kArchiveFileName)));
        return false;
    }
    state.archiveReadOnly = opening.readOnly;
    state.readOnlyReason = opening.readOnly ? opening.reason : QString();
    if (opening.readOnly) {
        tellLasting(state, QStringLiteral("\"%1\" is read-only").arg(QLatin1String(kArchiveFileName)),
                    QStringLiteral("The archive \"%1\" is read-only (%2): nothing can be added or changed.")
                        .arg(QDir::toNativeSeparators(path), opening.reason));
        // Typing that could never be stored would be lost at the next item.
        for (QPlainTextEdit* editor : {state.memo, state.memo64k})
            if (editor)
                editor->setReadOnly(true);
    }
    return true;
}

void startArchiveCheck(MainState& state, QObject* owner, std::function<void()> whenSound)
{
    if (!state.archiveOpen)
        return;
    auto* check = new ArchiveCheck(owner);
    QObject::connect(check, &ArchiveCheck::finished, owner, [&state, whenSound](const QStringList& problems) {
        if (problems.isEmpty()) {
            if (whenSound)
                whenSound();
            return;
        }
        state.archiveDamaged = true;
        const QString path = QDir::toNativeSeparators(archivePath(state));
        tellLasting(
            state, QStringLiteral("\"%1\" is damaged: copy it first").arg(QLatin1String(kArchiveFileName)),
            QStringLiteral("The archive \"%1\" is damaged: make a copy of the file before anything else.").arg(path));
        QStringList lines = problems.join(u'\n').split(u'\n', Qt::SkipEmptyParts);
        if (lines.size() > kReportLines) {
            lines = lines.mid(0, kReportLines);
            lines << QStringLiteral("...");
        }
        if (state.prompter)
            state.prompter->message(
                state.window, QStringLiteral("Damaged archive"),
                QStringLiteral("The archive \"%1\" is damaged. The check of the file reports:\n\n%2\n\n"
                               "Before anything else, make a copy of the file: close Tallowmere and copy \"%3\" "
                               "to a safe place. Items in the damaged part may be missing or incomplete, and "
                               "changes may damage the file further. Until then, Tallowmere leaves out its "
                               "clean-up and compaction at exit.")
                    .arg(path, lines.join(u'\n'), QLatin1String(kArchiveFileName)));
    });
    check->start(archivePath(state));
}

bool exitTasksMayWrite(const ArchiveState& state)
{
    return state.archiveOpen && !state.archiveReadOnly && !state.archiveDamaged;
}

} // namespace tallowmere
