// search: the items that match a query, best first, from the archive's full-text index.

#include "store/EngineError.h"
#include "store/FullText.h"
#include "tools/Cli.h"
#include "tools/Commands.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <limits>

namespace tallowmere::cli {

int searchCommand(const QStringList& given)
{
    const QString usage = QStringLiteral("usage: tallowmere-cli search QUERY [--limit N] [--folder DIR] [--json]");
    QString error;
    const auto args = parse(given, {QStringLiteral("--limit")}, {QStringLiteral("--json")}, &error);
    if (!args)
        return fail(error);
    if (args->has(QStringLiteral("--help"))) {
        say(stdout,
            usage
                + QStringLiteral("\nprints every item that matches QUERY, best first: id, a tab, the title "
                                 "(--json: id, title, typeid, snippet); --limit N prints the best N only "
                                 "and says on standard error when that left matches out; exit 1 when none "
                                 "match"));
        return kExitOk;
    }
    if (args->positional.size() != 1)
        return fail(usage);
    int limit = std::numeric_limits<int>::max() - 100;
    if (args->has(QStringLiteral("--limit"))) {
        bool ok = false;
        limit = args->value(QStringLiteral("--limit")).toInt(&ok);
        if (!ok || limit < 1)
            return fail(QStringLiteral("--limit takes a whole number of 1 or more"));
    }
    const QString query = args->positional.first();
    int used = 0;
    if (const int leftOut = fulltext::queryWordsLeftOut(query, &used); leftOut > 0)
        say(stderr,
            QStringLiteral("tallowmere-cli: only the first %1 words of the query were searched for; the last %2 "
                           "were left out (the index takes at most %3 words and \"phrases\")")
                .arg(used)
                .arg(leftOut)
                .arg(fulltext::kMaxQueryTerms));
    try {
        const auto conn = openArchive(*args);
        // An archive that has never had the program open gets its index now;
        // that reads every item, so the file is checked first.
        if (!fulltext::hasIndex(*conn) && !conn->readOnly()) {
            requireSoundArchive(conn);
            fulltext::createIndex(*conn);
        }
        // What the index lacks is written in one transaction, kept only when
        // no damage was met meanwhile: a damaged file is searched as its
        // index stands and is never written into.
        const bool writable = !conn->readOnly();
        if (writable)
            conn->exec(QStringLiteral("BEGIN"));
        qint64 total = 0;
        std::vector<fulltext::Hit> hits;
        try {
            fulltext::noticeAll(*conn);
            while (fulltext::indexPending(*conn, 5000) > 0) { }
            hits = fulltext::search(*conn, query, limit, &total);
        } catch (const EngineError&) {
            conn->rollback();
            throw;
        }
        if (damageNoted()) {
            conn->rollback();
            return fail(QStringLiteral("nothing was searched"));
        }
        if (writable)
            conn->commit();
        if (args->has(QStringLiteral("--json"))) {
            QJsonArray out;
            for (const auto& h : hits)
                out.append(QJsonObject {{"id", h.id},
                                        {"title", h.title},
                                        {"typeid", h.typeCode},
                                        {"snippet", fulltext::plainSnippet(h.snippet)}});
            std::fputs(QJsonDocument(out).toJson(QJsonDocument::Indented).constData(), stdout);
        } else {
            for (const auto& h : hits)
                say(stdout, h.id + u'\t' + QString(h.title).replace(u'\n', u' ').replace(u'\t', u' '));
        }
        std::fflush(stdout);
        // Deleted items the index still held are not counted here.
        if (qint64(hits.size()) == limit && total > limit)
            say(stderr, QStringLiteral("tallowmere-cli: %1 of %2 matches printed (--limit %1)").arg(limit).arg(total));
        return hits.empty() ? kExitNone : kExitOk;
    } catch (const EngineError& e) {
        return fail(e.message());
    }
}

} // namespace tallowmere::cli
