#include "tools/Session.h"

#include "capture/ArchiveChanged.h"
#include "catalog/NodeData.h"
#include "catalog/TreeLoader.h"
#include "store/EngineError.h"

#include <QTreeWidgetItemIterator>

#include <cstdio>
#include <unistd.h>

namespace tallowmere::cli {

bool TerminalPrompter::ask(const QString& text)
{
    if (m_assumeYes)
        return true;
    // Nobody to answer: a script that has not said --yes gets No.
    if (!::isatty(STDIN_FILENO)) {
        declined << text;
        return false;
    }
    std::fputs(qPrintable(text.trimmed() + QStringLiteral(" [y/N] ")), stderr);
    std::fflush(stderr);
    char line[64] = {};
    const QString answer = std::fgets(line, sizeof line, stdin) ? QString::fromLocal8Bit(line).trimmed().toLower()
                                                                : QString();
    const bool yes = answer == u"y" || answer == u"yes";
    if (!yes)
        declined << text;
    return yes;
}

Session::Session(const Args& args, bool assumeYes) : prompter(assumeYes)
{
    pQ.setConnection(openArchive(args));
    state.pQ = &pQ;
    state.clock = &clock;
    state.archiveOpen = true;
    state.archiveReadOnly = pQ.connection()->readOnly();
    if (state.archiveReadOnly)
        state.readOnlyReason = QStringLiteral("the file cannot be written");
    // No temporary folder: nothing the command line adds is saved from a web
    // view first, and the program's private folder is the program's.
    state.tree = &tree;
    state.memo = &memo;
    state.memo64k = &memo64k;
    for (int i = 0; i < 4; ++i)
        state.statusPanels[i] = &panels[i];
    state.gauge = &gauge;
    state.prompter = &prompter;
    state.deepestLevel = loadTree(&tree, pQ);
    // A tree read in part would be taken for the whole: no command works on it.
    if (damageNoted())
        throw EngineError(QStringLiteral("its tree could not be read whole"));
}

QTreeWidgetItem* Session::node(const QString& id) const
{
    return nodeById(const_cast<QTreeWidget*>(&tree), id);
}

QStringList Session::told() const
{
    return prompter.messages;
}

void announceChange(const Session& session)
{
    if (session.pQ.connection())
        announceArchiveChanged(session.pQ.connection()->path());
}

QString userMessage(const QString& engineMessage)
{
    if (engineMessage.contains(QLatin1String("locked"), Qt::CaseInsensitive)
        || engineMessage.contains(QLatin1String("busy"), Qt::CaseInsensitive))
        return QStringLiteral("the archive stayed locked by another program for as long as this command waits "
                              "(5 seconds); try again (%1)")
            .arg(engineMessage);
    return engineMessage;
}

} // namespace tallowmere::cli
