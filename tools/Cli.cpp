#include "tools/Cli.h"

#include "capture/InstallPath.h"
#include "common/InstanceGuard.h"
#include "store/Archive.h"
#include "store/EngineError.h"
#include "store/Statements.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace tallowmere::cli {

namespace {

// Commands wait this long for another command's use of the archive, as for its write lock.
constexpr int kUseWaitMs = 5000;

// The archive this command opened, for what is said about it.
QString g_archive;
// The use lock held for the rest of the command.
std::unique_ptr<ArchiveUseLock> g_use;
QString g_usePath;
// The damage met was told already.
bool g_damageTold = false;

QString damagedText()
{
    return QStringLiteral("the archive %1 is damaged (database disk image is malformed): what this command read may be "
                          "incomplete; make a copy of the file before anything else (\"tallowmere-cli check\" lists "
                          "what is wrong)")
        .arg(g_archive);
}

} // namespace

void say(FILE* to, const QString& text)
{
    std::fputs(qPrintable(text + u'\n'), to);
}

int fail(const QString& message)
{
    QString line = message;
    if (damageNoted() && !g_damageTold && !message.contains(QLatin1String("is damaged")))
        line = damagedText() + QStringLiteral("; ") + message;
    g_damageTold = g_damageTold || damageNoted() || message.contains(QLatin1String("is damaged"));
    line.replace(u'\n', u' ');
    say(stderr, QStringLiteral("tallowmere-cli: ") + line);
    return kExitError;
}

int damageOutcome(int exit)
{
    if (!damageNoted() || g_damageTold)
        return exit;
    return fail(damagedText());
}

void requireSoundArchive(const std::shared_ptr<Connection>& connection)
{
    Dataset ds(connection);
    QStringList problems;
    try {
        if (!runQuery(ds, QStringLiteral("pragma quick_check")))
            problems << QStringLiteral("the check could not run");
        for (; ds.isOpen() && !ds.eof(); ds.next()) {
            // The engine names the check's one column after the full check.
            const QString line = ds.fieldByName(QStringLiteral("integrity_check")).asString();
            // Its first finding, without the engine's heading.
            for (const QString& finding : line.split(u'\n', Qt::SkipEmptyParts))
                if (finding != u"ok" && !finding.startsWith(QLatin1String("***")))
                    problems << finding;
        }
        ds.close();
    } catch (const EngineError& e) {
        problems << e.message();
    }
    if (!problems.isEmpty())
        throw EngineError(QStringLiteral("the archive %1 is damaged (%2): nothing was changed; make a copy of the file "
                                         "before anything else (\"tallowmere-cli check\" lists what is wrong)")
                              .arg(connection->path(), problems.first()));
}

namespace {

// Takes the archive's use lock of this kind for the rest of the command;
// false when others use the archive in a way that excludes it.
bool useArchive(const QString& path, ArchiveUseLock::Kind kind)
{
    if (g_use && g_usePath == path)
        return true;
    auto lock = std::make_unique<ArchiveUseLock>(path, kind, kUseWaitMs);
    if (!lock->acquired())
        return false;
    g_use = std::move(lock);
    g_usePath = path;
    return true;
}

} // namespace

// An empty file or anything else that is no archive is refused before it is
// opened: SQLite would take an empty file for an empty database and write
// into it.
void refuseNonArchive(const QString& path)
{
    const QFileInfo file(path);
    if (file.isDir())
        throw EngineError(QStringLiteral("%1 is a folder, not an archive").arg(path));
    if (file.exists() && file.size() == 0)
        throw EngineError(QStringLiteral("%1 is empty (0 bytes): it is not an archive; nothing was read or written "
                                         "(\"tallowmere-cli init\" makes an archive where there is none)")
                              .arg(path));
}

bool useArchiveAlone(const QString& path)
{
    return useArchive(path, ArchiveUseLock::Kind::Alone);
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
    termios saved {};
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
    g_archive = path;
    if (mode != Connection::Mode::Create && !QFileInfo::exists(path))
        throw EngineError(QStringLiteral("no archive at %1").arg(path));
    if (mode == Connection::Mode::Create)
        return Connection::open(path, mode);
    refuseNonArchive(path);
    if (!useArchive(path, ArchiveUseLock::Kind::Shared))
        throw EngineError(QStringLiteral("the archive %1 is being compacted or given a new password by another command "
                                         "(it waited 5 seconds): try again once that has finished")
                              .arg(path));

    // Only a file with the archive's tables is one: any other database the
    // key opens (an empty one above all) is never written into.
    const auto probed = [&path](std::shared_ptr<Connection> connection) {
        try {
            connection->exec(stmt::probeConfig());
        } catch (const EngineError& e) {
            if (damageNoted())
                throw;
            throw EngineError(QStringLiteral("%1 is not an archive: it opens, but has no archive tables (%2)")
                                  .arg(path, e.message()));
        }
        return connection;
    };
    if (!args.has(QStringLiteral("--password-stdin"))) {
        try {
            return probed(Connection::open(path, mode));
        } catch (const EngineError&) {
            if (sessionKey().isOwn() || !needsOwnPassword(path))
                throw;
        }
    }
    QByteArray password = readPassword(args, QStringLiteral("Password of %1: ").arg(path));
    const ArchiveKey key = ArchiveKey::forFile(password, path);
    auto connection = probed(Connection::open(path, mode, key));
    setSessionKey(key);
    return connection;
}

QString archiveToSwap(const Args& args, const QString& afterClose, QString* error)
{
    const QString folder = archiveFolder(args, error);
    if (folder.isEmpty())
        return {};
    try {
        refuseNonArchive(archivePath(folder));
    } catch (const EngineError& e) {
        *error = e.message();
        return {};
    }
    // The use lock alone keeps a window and other commands off the file
    // while it is swapped: their connections would keep the old one.
    if (!useArchiveAlone(archivePath(folder))) {
        *error = QStringLiteral("the archive %1 is open in Tallowmere or in use by another command: close it, then %2")
                     .arg(archivePath(folder), afterClose);
        return {};
    }
    return folder;
}

} // namespace tallowmere::cli
