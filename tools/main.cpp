// tallowmere-cli: scripting and maintenance commands for the archive.

#include "tools/Cli.h"
#include "tools/Commands.h"

#include <QCoreApplication>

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
    {"passwd", "[--password-stdin]",
     "set, change or remove the archive's own password (asked without echo; empty removes it)", passwdCommand},
};

void usage(FILE* to)
{
    say(to, QStringLiteral("usage: tallowmere-cli COMMAND [ARGUMENTS]\n\n"
                           "Every command that works on an archive takes --folder DIR (default: the installed\n"
                           "program's folder), --password-stdin (the archive's own password is the first line\n"
                           "of standard input; else it is asked on the terminal when needed) and --help. Exit 0 on success, 1 when nothing matched, 2 on an error.\n\n"
                           "commands:"));
    for (const Command& c : kCommands)
        say(to, QStringLiteral("  %1 %2\n      %3").arg(QLatin1String(c.name), QLatin1String(c.arguments), QLatin1String(c.summary)));
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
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
        if (name == QLatin1String(c.name))
            return c.run(args);
    }
    say(stderr, QStringLiteral("tallowmere-cli: unknown command %1").arg(name));
    usage(stderr);
    return kExitError;
}
