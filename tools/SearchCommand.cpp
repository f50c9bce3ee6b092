// search: the items that match a query, best first, from the archive's full-text index.

#include "store/EngineError.h"
#include "store/FullText.h"
#include "tools/Cli.h"
#include "tools/Commands.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace tallowmere::cli {

int searchCommand(const QStringList& given)
{
    const QString usage = QStringLiteral("usage: tallowmere-cli search QUERY [--folder DIR] [--json]");
    QString error;
    const auto args = parse(given, {}, {QStringLiteral("--json")}, &error);
    if (!args)
        return fail(error);
    if (args->has(QStringLiteral("--help"))) {
        say(stdout, usage + QStringLiteral("\nprints the items that match QUERY, best first: id, a tab, the title "
                                           "(--json: id, title, typeid, snippet); exit 1 when none match"));
        return kExitOk;
    }
    if (args->positional.size() != 1)
        return fail(usage);
    try {
        const auto conn = openArchive(*args);
        // An archive that has never had the program open gets its index now.
        fulltext::createIndex(*conn);
        fulltext::noticeAll(*conn);
        while (fulltext::indexPending(*conn, 5000) > 0) {
        }
        const auto hits = fulltext::search(*conn, args->positional.first(), 1000);
        if (args->has(QStringLiteral("--json"))) {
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
        return hits.empty() ? kExitNone : kExitOk;
    } catch (const EngineError& e) {
        return fail(e.message());
    }
}

} // namespace tallowmere::cli
