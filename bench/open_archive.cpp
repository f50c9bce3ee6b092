// bench-open-archive FOLDER [--runs R]
//
// What a password of the archive's own costs at opening: the key derivation
// (PBKDF2, 256,000 rounds) before the first page can be read. Makes two small
// archives in FOLDER (built-in/ and own/, kept for later runs) and times, in
// turns, best of R runs each: opening with the built-in password (the floor,
// SQLCipher's own derivation of 64,000 rounds included) and deriving the key
// from the password plus opening. Everything after the opening reads the same
// pages with the same cipher, so it costs the same. Aim: at most 0.5 s more.

#include "bench/Output.h"
#include "bench/Runs.h"
#include "store/Archive.h"
#include "store/ArchiveKey.h"
#include "store/Compaction.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>

#include <algorithm>
#include <limits>

using namespace tallowmere;
using bench::say;

namespace {

const QByteArray kPassword = "a password of its own";

// A small archive keyed with password (none: the built-in one) in folder.
QString makeArchive(const QString& folder, const QByteArray& password)
{
    QDir().mkpath(folder);
    const QString path = QDir(folder).filePath(QString::fromLatin1(kArchiveFileName));
    if (QFileInfo::exists(path))
        return path;
    createArchive(path);
    Connection::open(path)->exec(QStringLiteral("insert into paper(id,title,ParentPaperID,indexid,typeid) "
                                                "values('2024-01-01 00:00:00','One','0',0,4)"));
    if (!password.isEmpty()) {
        QByteArray copy = password;
        changeArchiveKey(folder + u'/', ArchiveKey(), ArchiveKey::forNewFile(copy));
    }
    return path;
}

// Seconds from nothing to the first row read.
double timeOpen(const QString& path, const QByteArray& password)
{
    QElapsedTimer t;
    t.start();
    QByteArray copy = password;
    const ArchiveKey key = ArchiveKey::forFile(copy, path);
    auto c = Connection::open(path, Connection::Mode::OpenExisting, key);
    c->exec(QStringLiteral("select count(*) from paper"));
    return t.nsecsElapsed() / 1e9;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(1);
    const std::optional<int> givenRuns = bench::takeRuns(args, 5);
    const int runs = givenRuns.value_or(0);
    if (!givenRuns || args.size() != 1) {
        say(QStringLiteral("usage: bench-open-archive FOLDER [--runs R]"));
        return 2;
    }
    try {
        const QString builtIn = makeArchive(QDir(args.first()).filePath(QStringLiteral("built-in")), {});
        const QString own = makeArchive(QDir(args.first()).filePath(QStringLiteral("own")), kPassword);
        double floor = std::numeric_limits<double>::max();
        double withOwn = floor;
        for (int i = 0; i < runs; ++i) {
            floor = std::min(floor, timeOpen(builtIn, {}));
            withOwn = std::min(withOwn, timeOpen(own, kPassword));
        }
        say(QStringLiteral("open, built-in password   %1 s (best of %2)").arg(floor, 0, 'f', 3).arg(runs));
        say(QStringLiteral("open, own password        %1 s (key derived from the password, 256,000 rounds)")
                .arg(withOwn, 0, 'f', 3));
        say(QStringLiteral("more than today           %1 s (aim: at most 0.5 s), ratio %2")
                .arg(withOwn - floor, 0, 'f', 3)
                .arg(floor > 0 ? withOwn / floor : 0.0, 0, 'f', 2));
    } catch (const EngineError& e) {
        say(QStringLiteral("bench-open-archive: ") + e.message());
        return 1;
    }
    return 0;
}
