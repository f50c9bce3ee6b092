// bench-host-stream [--runs R] [--mb M] [--part-kib K]
//
// Times the host's side of a page the browser hands over: a stream of
// messages as the extension sends them (a header, the page in base64 parts of
// K KiB, default 1536 as the extension's, an end with its SHA-256 checksum)
// served by snagwick's message loop, which checks and writes the page to a
// file, up to the moment it would call the program. Floor, in the same run: writing the same bytes once to a file
// in the same folder. Best of R runs (default 5) each, for a page of M MB
// (default 5); prints both and their ratio.

#include "bench/Output.h"
#include "bench/Runs.h"
#include "snagwick/NativeHost.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <algorithm>
#include <cstring>
#include <limits>

using namespace tallowmere;
using tallowmere::bench::say;

namespace {

QByteArray frame(const QJsonObject& message)
{
    return hostFrame(QJsonDocument(message).toJson(QJsonDocument::Compact));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const std::optional<int> givenRuns = bench::takeRuns(args, 5);
    const std::optional<int> givenMb = bench::takeCount(args, QStringLiteral("--mb"), 5);
    const std::optional<int> givenPartKib = bench::takeCount(args, QStringLiteral("--part-kib"), 1536);
    if (!givenRuns || !givenMb || !givenPartKib || !args.isEmpty()) {
        std::fputs("usage: bench-host-stream [--runs R] [--mb M] [--part-kib K]\n", stderr);
        return 2;
    }
    const int runs = *givenRuns;
    const int mb = *givenMb;
    const qint64 partBytes = *givenPartKib * qint64(1024);

    // A page that does not compress to nothing, as the extension frames it.
    QByteArray page(qsizetype(mb) * 1024 * 1024, Qt::Uninitialized);
    quint64 seed = 7;
    for (char& c : page) {
        seed = seed * 6364136223846793005u + 1442695040888963407u;
        c = char(seed >> 56);
    }
    const int parts = int((page.size() + partBytes - 1) / partBytes);
    const QString sha256 = QString::fromLatin1(QCryptographicHash::hash(page, QCryptographicHash::Sha256).toHex());
    QByteArray input = frame({{"begin",
                               QJsonObject {{"kind", "archive"},
                                            {"url", "http://h/p"},
                                            {"title", "T"},
                                            {"size", page.size()},
                                            {"chunks", parts},
                                            {"sha256", sha256}}}});
    for (int i = 0; i < parts; ++i)
        input += frame({{"chunk", i}, {"data", QString::fromLatin1(page.mid(i * partBytes, partBytes).toBase64())}});
    input += frame({{"end", parts}, {"sha256", sha256}});

    QTemporaryDir folder;
    double bestHost = std::numeric_limits<double>::max();
    double bestFloor = std::numeric_limits<double>::max();
    for (int run = 0; run < runs; ++run) {
        qint64 handed = -1;
        CaptureStream stream(folder.path(), qint64(1) << 40,
                             [&](const QString& path, const QString&, const QString&, const QString&, QString*) {
                                 handed = QFileInfo(path).size();
                                 QFile::remove(path);
                                 return qint32(1);
                             });
        qint64 at = 0;
        QByteArray answers;
        QElapsedTimer host;
        host.start();
        serveHostMessages(
            [&](char* data, qint64 size) {
                if (at + size > input.size())
                    return false;
                std::memcpy(data, input.constData() + at, size_t(size));
                at += size;
                return true;
            },
            [&](const QByteArray& bytes) { answers += bytes; }, nullptr, stream);
        const double hostMs = host.nsecsElapsed() / 1e6;
        if (handed != page.size()) {
            say(QStringLiteral("bench-host-stream: the page was not handed over whole: ")
                + QString::fromUtf8(answers.mid(4)));
            return 2;
        }

        QElapsedTimer write;
        write.start();
        {
            QFile out(folder.filePath(QStringLiteral("floor")));
            if (!out.open(QIODevice::WriteOnly) || out.write(page) != page.size()) {
                say(QStringLiteral("bench-host-stream: cannot write the floor's file"));
                return 2;
            }
        }
        const double floorMs = write.nsecsElapsed() / 1e6;
        QFile::remove(folder.filePath(QStringLiteral("floor")));
        say(QStringLiteral("run %1: floor %2 ms, host %3 ms")
                .arg(run + 1)
                .arg(floorMs, 0, 'f', 1)
                .arg(hostMs, 0, 'f', 1));
        bestHost = std::min(bestHost, hostMs);
        bestFloor = std::min(bestFloor, floorMs);
    }
    say(QStringLiteral("page %1 MB in %2 parts; best of %3 runs").arg(mb).arg(parts).arg(runs));
    say(QStringLiteral("floor (the bytes written once): %1 ms").arg(bestFloor, 0, 'f', 1));
    say(QStringLiteral("host (parts decoded, checked, written): %1 ms").arg(bestHost, 0, 'f', 1));
    say(QStringLiteral("ratio: %1").arg(bestHost / bestFloor, 0, 'f', 2));
    return 0;
}
