// cat: an item's text or stored bytes on standard output, byte for byte.

#include "tools/Cli.h"
#include "tools/Commands.h"
#include "tools/Session.h"
#include "transfer/Export.h"

#include <QFile>

#include <exception>

namespace tallowmere::cli {

// An ID with no node in the session's tree gives exit 1 (kExitNone) rather than fail's 2; every
// other failure, thrown or on standard output, gives 2.
int catCommand(const QStringList& given)
{
    int exit = kExitOk;
    const auto args = commandArgs(
        given, QStringLiteral("cat ID"),
        QStringLiteral("Writes the item's text (a text item, lines ending in CR LF as stored) or "
                       "its stored bytes\n(page, web archive, file) to standard output, byte "
                       "for byte. Exit 1 when there is no such item."),
        {}, {}, 1, 1, &exit);
    if (!args)
        return exit;
    try {
        Session session(*args);
        QTreeWidgetItem* node = session.node(args->positional.first());
        if (!node) {
            say(stderr, QStringLiteral("tallowmere-cli: no item %1 in the tree").arg(args->positional.first()));
            return kExitNone;
        }
        // QFile wraps the process's stdout stream, so writeItemContent can write to it as to any
        // device.
        QFile out;
        if (!out.open(stdout, QIODevice::WriteOnly))
            return fail(QStringLiteral("standard output cannot be written"));
        writeItemContent(session.state, node, out);
        // QFile buffers writes, so an output error may only show at this flush; without it the
        // command could report success.
        if (!out.flush())
            return fail(QStringLiteral("standard output cannot be written: ") + out.errorString());
    } catch (const std::exception& e) {
        return fail(userMessage(QString::fromUtf8(e.what())));
    }
    return kExitOk;
}

} // namespace tallowmere::cli
