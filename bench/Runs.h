#pragma once
// The benchmarks' --runs R option: how many times each figure is measured.

#include <QStringList>

#include <optional>

namespace tallowmere::bench {

// Takes "--runs R" out of args: fallback when absent, nothing when R is not a
// number of at least 1.
inline std::optional<int> takeRuns(QStringList& args, int fallback)
{
    const qsizetype at = args.indexOf(QStringLiteral("--runs"));
    if (at < 0)
        return fallback;
    bool ok = false;
    const int runs = at + 1 < args.size() ? args.at(at + 1).toInt(&ok) : 0;
    if (!ok || runs < 1)
        return std::nullopt;
    args.remove(at, 2);
    return runs;
}

} // namespace tallowmere::bench
