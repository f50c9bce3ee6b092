#include "store/SelectPlan_p.h"

#include "store/Connection.h"
#include "store/SqlText.h"
#include "store/StatementCache_p.h"

#include <QStringList>

namespace tallowmere::engine {

namespace {

// A value of a lazy column from its typeof() and length().
Value lazyValue(sqlite3_stmt* st, int typeColumn, int lengthColumn)
{
    Value v;
    const QByteArray type(reinterpret_cast<const char*>(sqlite3_column_text(st, typeColumn)));
    if (type == "null")
        return v;
    if (type == "blob") {
        v.type = Value::Type::Blob;
        v.lazy = true;
        v.size = sqlite3_column_int64(st, lengthColumn);
    } else {
        v.loaded = false; // text or number kept in a blob column: small, read when used
    }
    return v;
}

} // namespace

SelectColumns describeColumns(sqlite3_stmt* st)
{
    SelectColumns out;
    const int n = sqlite3_column_count(st);
    out.columns.assign(n, Column {});
    out.oneTable = n > 0;
    for (int k = 0; k < n; ++k) {
        Column& c = out.columns[k];
        c.name = QString::fromUtf8(sqlite3_column_name(st, k));
        c.database = sqlite3_column_database_name(st, k);
        c.table = sqlite3_column_table_name(st, k);
        c.origin = sqlite3_column_origin_name(st, k);
        const QByteArray declared = QByteArray(sqlite3_column_decltype(st, k)).toLower();
        c.lazy = declared.isEmpty() || declared.contains("blob");
        if (c.origin.isEmpty() || c.table != out.columns[0].table || c.database != out.columns[0].database)
            out.oneTable = false;
    }
    if (!out.oneTable)
        return out;
    QStringList list, lazyList;
    for (const Column& c : out.columns) {
        const QString name = sql::quotedName(QString::fromUtf8(c.origin));
        if (c.lazy) {
            list << QStringLiteral("NULL");
            lazyList << QStringLiteral("typeof(%1)").arg(name) << QStringLiteral("length(%1)").arg(name);
        } else {
            list << name + QStringLiteral(" AS ") + sql::quotedName(c.name);
        }
    }
    list << lazyList << QStringLiteral("rowid");
    out.fastHead = QStringLiteral("SELECT ") + list.join(u',') + QStringLiteral(" FROM");
    return out;
}

SelectResult readSelect(Connection& conn, const QString& statement, const QString& asGiven)
{
    sqlite3* db = conn.handle();
    SelectResult out;
    // Blob columns are read as type and length only, with the rowid, and
    // their bytes on demand.
    const auto single = sql::singleTableSelect(statement);
    auto prepareFast = [&](const QString& fastHead) {
        const QString rewritten = fastHead + statement.mid(single->fromEnd);
        try {
            if (Statement st = conn.statements().takeBound(rewritten))
                return st;
            return prepareOne(db, rewritten.toUtf8());
        } catch (const EngineError&) {
            // Not every select survives the rewrite; those rows are read whole.
            return Statement();
        }
    };

    // The columns of a select from one table are those of its list over its
    // table, whatever its conditions: they are worked out once and kept.
    Statement fast;
    bool triedFast = false;
    if (single) {
        std::shared_ptr<const SelectColumns> known;
        try {
            known = conn.statements().columnsOf(statement.left(single->sourceEnd).toUtf8());
        } catch (const EngineError&) {
            // Left to the statement as given, which says what is wrong with it.
        }
        if (known && known->oneTable) {
            out.columns = known->columns;
            fast = prepareFast(known->fastHead);
            triedFast = true;
        }
    }
    Statement plain;
    if (!fast) {
        plain = conn.statements().takeBound(statement);
        if (!plain)
            plain = prepareOne(db, statement.toUtf8());
        if (sqlite3_column_count(plain.get()) == 0)
            throw EngineError(QStringLiteral("the statement returns no rows: %1").arg(asGiven));
        SelectColumns described = describeColumns(plain.get());
        out.columns = std::move(described.columns);
        if (described.oneTable && single && !triedFast)
            fast = prepareFast(described.fastHead);
    }
    const int n = int(out.columns.size());

    sqlite3_stmt* st = fast ? fast.get() : plain.get();
    out.editable = bool(fast);
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        Row row;
        row.values.reserve(n);
        int next = n;
        for (int k = 0; k < n; ++k) {
            if (fast && out.columns[k].lazy) {
                row.values.push_back(lazyValue(st, next, next + 1));
                next += 2;
            } else {
                row.values.push_back(readValue(st, k));
            }
        }
        if (fast)
            row.rowid = sqlite3_column_int64(st, next);
        out.rows.push_back(std::move(row));
    }
    if (rc != SQLITE_DONE)
        fail(db, QStringLiteral("statement \"%1\" failed").arg(asGiven));
    return out;
}

} // namespace tallowmere::engine
