// tallowmere-cli: maintenance commands for the archive.

#include "capture/InstallPath.h"
#include "store/Archive.h"
#include "store/FullText.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <cstdio>
#include <functional>

namespace {

using namespace tallowmere;

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

void say(FILE* to, const QString& text)
{
    std::fputs(qPrintable(text + u'\n'), to);
}

struct Command {
    const char* name;
    const char* arguments;
    const char* summary;
    int maxArguments;
    std::function<int(const QStringList&)> run;
};

int init(const QStringList& args)
{
    const QString folder = args.isEmpty() ? QStringLiteral(".") : args.first();
    const QFileInfo dir(folder);
    if (!dir.isDir()) {
        say(stderr, QStringLiteral("tallowmere-cli: %1 is not a folder").arg(folder));
        return kExitFailed;
    }
    const QString path = QDir::cleanPath(QDir(dir.absoluteFilePath()).absoluteFilePath(QString::fromUtf8(kArchiveFileName)));
    try {
        createArchive(path);
    } catch (const EngineError& e) {
        say(stderr, QStringLiteral("tallowmere-cli: ") + e.message());
        return kExitFailed;
    }
    say(stdout, path);
    return kExitOk;
}

int setInstallPath(const QStringList& args)
{
    const QString folder = args.value(0).isEmpty() ? QString() : QFileInfo(args.value(0)).absoluteFilePath();
    if (!writeInstallPath(folder)) {
        say(stderr, QStringLiteral("tallowmere-cli: the install folder could not be recorded"));
        return kExitFailed;
    }
    return kExitOk;
}

// The archive folder a command works on: --folder DIR, else the installed
// program's folder. Takes the option out of args.
QString archiveFolder(QStringList& args, QString* error)
{
    const qsizetype at = args.indexOf(QStringLiteral("--folder"));
    if (at >= 0) {
        if (at + 1 >= args.size()) {
            *error = QStringLiteral("--folder needs a folder");
            return {};
        }
        const QString folder = args.at(at + 1);
        args.remove(at, 2);
        return folder;
    }
    const QString installed = readInstallPath();
    if (installed.isEmpty())
        *error = QStringLiteral("no archive folder: give --folder DIR (no installed program is recorded)");
    return installed;
}

int search(const QStringList& given)
{
    QStringList args = given;
    QString error;
    const QString folder = archiveFolder(args, &error);
    const bool json = args.removeAll(QStringLiteral("--json")) > 0;
    if (folder.isEmpty() || args.size() != 1 || args.first().startsWith(QLatin1String("--"))) {
        say(stderr, QStringLiteral("tallowmere-cli: ")
                        + (error.isEmpty() ? QStringLiteral("usage: tallowmere-cli search QUERY [--folder DIR] [--json]") : error));
        return kExitUsage;
    }
    try {
        const auto conn = Connection::open(QDir(folder).filePath(QString::fromUtf8(kArchiveFileName)));
        // An archive that has never had the program open gets its index now.
        fulltext::createIndex(*conn);
        while (fulltext::indexPending(*conn, 5000) > 0) {
        }
        const auto hits = fulltext::search(*conn, args.first(), 1000);
        if (json) {
            QJsonArray out;
            for (const auto& h : hits)
                out.append(QJsonObject{{"id", h.id},
                                       {"title", h.title},
                                       {"typeid", h.typeCode},
                                       {"snippet", fulltext::plainSnippet(h.snippet)}});
            std::fputs(QJsonDocument(out).toJson(QJsonDocument::Indented).constData(), stdout);
        } else {
            for (const auto& h : hits)
                say(stdout, h.id + u'\t' + QString(h.title).replace(u'\n', u' ').replace(u'\t', u' '));
        }
        return hits.empty() ? kExitFailed : kExitOk;
    } catch (const EngineError& e) {
        say(stderr, QStringLiteral("tallowmere-cli: ") + e.message());
        return kExitUsage;
    }
}

const Command kCommands[] = {
    {"init", "[FOLDER]", "make an empty archive bbk.dat in FOLDER (default: the current folder)", 1, init},
    {"set-install-path", "[FOLDER]",
     "record FOLDER as the program's install folder for the browser bridge (none: remove the record)", 1,
     setInstallPath},
    {"search", "QUERY [--folder DIR] [--json]",
     "print the items that match QUERY, best first: id, a tab, the title (--json: id, title, typeid, snippet); "
     "exit 1 when none match",
     4, search},
};

void usage(FILE* to)
{
    say(to, QStringLiteral("usage: tallowmere-cli COMMAND [ARGUMENTS]\n\ncommands:"));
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
        return kExitUsage;
    }
    const QString name = args.takeFirst();
    if (name == u"-h" || name == u"--help" || name == u"help") {
        usage(stdout);
        return kExitOk;
    }
    for (const Command& c : kCommands) {
        if (name != QLatin1String(c.name))
            continue;
        if (args.size() > c.maxArguments) {
            usage(stderr);
            return kExitUsage;
        }
        return c.run(args);
    }
    say(stderr, QStringLiteral("tallowmere-cli: unknown command %1").arg(name));
    usage(stderr);
    return kExitUsage;
}
