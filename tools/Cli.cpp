#include "tools/Cli.h"

#include "capture/InstallPath.h"
#include "store/Archive.h"
#include "store/EngineError.h"

#include <QDir>
#include <QFileInfo>

namespace tallowmere::cli {

void say(FILE* to, const QString& text)
{
    std::fputs(qPrintable(text + u'\n'), to);
}

int fail(const QString& message)
{
    QString line = message;
    line.replace(u'\n', u' ');
    say(stderr, QStringLiteral("tallowmere-cli: ") + line);
    return kExitError;
}

std::optional<Args> parse(const QStringList& given, const QStringList& valueOptions, const QStringList& flags,
                          QString* error)
{
    Args args;
    for (qsizetype i = 0; i < given.size(); ++i) {
        const QString& a = given.at(i);
        if (a == u"--") {
            args.positional += given.mid(i + 1);
            break;
        }
        if (!a.startsWith(QLatin1String("--")) || a.size() == 2) {
            args.positional << a;
            continue;
        }
        if (a == u"--folder" || valueOptions.contains(a)) {
            if (i + 1 >= given.size()) {
                *error = QStringLiteral("%1 needs a value").arg(a);
                return std::nullopt;
            }
            args.options.insert(a, given.at(++i));
        } else if (a == u"--help" || flags.contains(a)) {
            args.options.insert(a, QString());
        } else {
            *error = QStringLiteral("unknown option %1").arg(a);
            return std::nullopt;
        }
    }
    return args;
}

QString archiveFolder(const Args& args, QString* error)
{
    if (args.has(QStringLiteral("--folder")))
        return args.value(QStringLiteral("--folder"));
    const QString installed = readInstallPath();
    if (installed.isEmpty())
        *error = QStringLiteral("no archive folder: give --folder DIR (no installed program is recorded)");
    return installed;
}

QString archivePath(const QString& folder)
{
    return QDir::cleanPath(QDir(QFileInfo(folder).absoluteFilePath()).filePath(QString::fromUtf8(kArchiveFileName)));
}

std::shared_ptr<Connection> openArchive(const Args& args, Connection::Mode mode)
{
    QString error;
    const QString folder = archiveFolder(args, &error);
    if (folder.isEmpty())
        throw EngineError(error);
    const QString path = archivePath(folder);
    if (mode != Connection::Mode::Create && !QFileInfo::exists(path))
        throw EngineError(QStringLiteral("no archive at %1").arg(path));
    return Connection::open(path, mode);
}

} // namespace tallowmere::cli
