#pragma once
// The benchmarks' numeric options, --runs R among them: how many times each
// figure is measured.

#include <QStringList>

#include <optional>

namespace tallowmere::bench {

// Takes "option N" out of args: fallback when absent, nothing when N is not a
// whole number of at least 1.
inline std::optional<int> takeCount(QStringList& args, const QString& option, int fallback)
{
    const qsizetype at = args.indexOf(option);
    if (at < 0)
        return fallback;
    bool ok = false;
    const int n = at + 1 < args.size() ? args.at(at + 1).toInt(&ok) : 0;
    if (!ok || n < 1)
        return std::nullopt;
    args.remove(at, 2);
    return n;
}

// Takes "--runs R" out of args, as takeCount.
inline std::optional<int> takeRuns(QStringList& args, int fallback)
{
    return takeCount(args, QStringLiteral("--runs"), fallback);
}

} // namespace tallowmere::bench
