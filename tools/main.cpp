// tallowmere-cli: scripting and maintenance commands for the archive.

#include "store/Connection.h"
#include "tools/Cli.h"
#include "tools/Commands.h"

#include <QApplication>

namespace {

using namespace tallowmere::cli;

struct Command {
    const char* name;
    const char* arguments;
    const char* summary;
    int (*run)(const QStringList&);
};

const Command kCommands[] = {
    {"init", "[FOLDER]", "make an empty archive bbk.dat in FOLDER (default: the current folder)", initCommand},
    {"set-install-path", "[FOLDER]",
     "record FOLDER as the program's install folder for the browser bridge (none: remove the record)",
     setInstallPathCommand},
    {"ls", "[ID] [--depth N] [--json]", "list the tree, or the branch below ID", lsCommand},
    {"cat", "ID", "write the item's text or stored bytes to standard output", catCommand},
    {"add", "PATH [--under ID | --after ID] [--title T] [--subdirs] [--yes]",
     "add a file or a directory as the window's New Item does; prints the new id", addCommand},
    {"export", "ID DIR", "write the item, or its branch, into the folder DIR as the window exports it", exportCommand},
    {"rm", "ID [--yes]", "delete the item with its branch, as the window does (asks unless --yes)", rmCommand},
    {"check", "", "check the archive for damage; exit 1 when anything is wrong", checkCommand},
    {"backup", "DEST", "a verified copy of the archive, also while the program runs", backupCommand},
    {"compact", "", "compact the archive as the program does at exit (not while a window has this archive open)",
     compactCommand},
    {"search", "QUERY [--limit N] [--folder DIR] [--json]",
     "print every item that matches QUERY, best first: id, a tab, the title (--json: id, title, typeid, snippet); "
     "--limit N the best N only; exit 1 when none match",
     searchCommand},
    {"passwd", "[--password-stdin]",
     "set, change or remove the archive's own password (asked without echo; empty removes it)", passwdCommand},
};

void usage(FILE* to)
{
    say(to,
        QStringLiteral("usage: tallowmere-cli COMMAND [ARGUMENTS]\n\n"
                       "Every command that works on an archive takes --folder DIR (default: the installed\n"
                       "program's folder), --password-stdin (the archive's own password is the first line\n"
                       "of standard input; else it is asked on the terminal when needed) and --help. Exit 0 on "
                       "success, 1 when nothing matched, 2 on an error.\n\n"
                       "commands:"));
    for (const Command& c : kCommands)
        say(to,
            QStringLiteral("  %1 %2\n      %3")
                .arg(QLatin1String(c.name), QLatin1String(c.arguments), QLatin1String(c.summary)));
}

// Qt's own notes (a missing runtime folder, a font) are no business of a
// script reading standard error: a command says its one line itself.
void quietMessages(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fputs(qPrintable(QStringLiteral("tallowmere-cli: ") + text + u'\n'), stderr);
}

} // namespace

int main(int argc, char* argv[])
{
    qInstallMessageHandler(quietMessages);
    // Before any archive is opened: damage a command meets is noted however
    // the operation it ran handled the failure.
    tallowmere::noteDamageFromNowOn();
    // Some commands run the window's operations on widgets that are never
    // shown: no display is needed, nor used.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(1);
    if (args.isEmpty()) {
        usage(stderr);
        return kExitError;
    }
    const QString name = args.takeFirst();
    if (name == u"-h" || name == u"--help" || name == u"help") {
        usage(stdout);
        return kExitOk;
    }
    for (const Command& c : kCommands) {
        if (name != QLatin1String(c.name))
            continue;
        // check reports damage as its finding; every other command that met
        // it failed, whatever it managed to print.
        const int exit = c.run(args);
        return name == u"check" ? exit : damageOutcome(exit);
    }
    say(stderr, QStringLiteral("tallowmere-cli: unknown command %1").arg(name));
    usage(stderr);
    return kExitError;
}
