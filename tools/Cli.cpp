#include "tools/Cli.h"

#include "capture/InstallPath.h"
#include "store/Archive.h"
#include "store/EngineError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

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
        } else if (a == u"--help" || a == u"--password-stdin" || flags.contains(a)) {
            args.options.insert(a, QString());
        } else {
            *error = QStringLiteral("unknown option %1").arg(a);
            return std::nullopt;
        }
    }
    return args;
}

std::optional<Args> commandArgs(const QStringList& given, const QString& usage, const QString& summary,
                                const QStringList& valueOptions, const QStringList& flags, int minPositional,
                                int maxPositional, int* exit)
{
    QString error;
    std::optional<Args> args = parse(given, valueOptions, flags, &error);
    if (args && args->has(QStringLiteral("--help"))) {
        say(stdout, QStringLiteral("usage: tallowmere-cli %1 [--folder DIR]\n\n%2").arg(usage, summary));
        *exit = kExitOk;
        return std::nullopt;
    }
    if (args && (args->positional.size() < minPositional || args->positional.size() > maxPositional))
        error = QStringLiteral("usage: tallowmere-cli %1 [--folder DIR]").arg(usage);
    if (!error.isEmpty()) {
        *exit = fail(error);
        return std::nullopt;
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

namespace {

// Reads up to a line end into buffer (its end left out); the line's length.
std::size_t readLine(int fd, char* buffer, std::size_t size)
{
    std::size_t n = 0;
    char c = 0;
    while (n + 1 < size && ::read(fd, &c, 1) == 1 && c != '\n')
        buffer[n++] = c;
    return n;
}

QByteArray takeSecret(char* buffer, std::size_t size, std::size_t length)
{
    QByteArray secret(buffer, qsizetype(length));
    wipe(buffer, size);
    return secret;
}

} // namespace

QByteArray readPassword(const Args& args, const QString& prompt)
{
    char buffer[1024];
    if (args.has(QStringLiteral("--password-stdin"))) {
        // Read byte by byte: what follows the line stays for the next reader.
        return takeSecret(buffer, sizeof buffer, readLine(STDIN_FILENO, buffer, sizeof buffer));
    }
    const int tty = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (tty < 0)
        throw EngineError(QStringLiteral("no terminal to ask for the password on: give it with --password-stdin"));
    termios saved{};
    const bool settable = ::tcgetattr(tty, &saved) == 0;
    if (settable) {
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        quiet.c_lflag |= ECHONL;
        ::tcsetattr(tty, TCSAFLUSH, &quiet);
    }
    const QByteArray text = prompt.toLocal8Bit();
    [[maybe_unused]] const auto written = ::write(tty, text.constData(), std::size_t(text.size()));
    const std::size_t length = readLine(tty, buffer, sizeof buffer);
    if (settable)
        ::tcsetattr(tty, TCSAFLUSH, &saved);
    ::close(tty);
    return takeSecret(buffer, sizeof buffer, length);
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
    if (mode == Connection::Mode::Create)
        return Connection::open(path, mode);

    if (!args.has(QStringLiteral("--password-stdin"))) {
        try {
            return Connection::open(path, mode);
        } catch (const EngineError&) {
            if (sessionKey().isOwn() || !needsOwnPassword(path))
                throw;
        }
    }
    QByteArray password = readPassword(args, QStringLiteral("Password of %1: ").arg(path));
    const ArchiveKey key = ArchiveKey::forFile(password, path);
    auto connection = Connection::open(path, mode, key);
    setSessionKey(key);
    return connection;
}

} // namespace tallowmere::cli
