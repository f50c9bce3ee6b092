#include "store/RowScan.h"

#include "store/StatementCache_p.h"

namespace tallowmere {

struct RowScan::Impl {
    sqlite3* db = nullptr;
    engine::Statement st;
    std::vector<QByteArray> scratch;  // numbers written as text, per column
};

RowScan::RowScan(Connection& connection, const QString& sql) : d_(std::make_unique<Impl>())
{
    d_->db = connection.handle();
    d_->st = engine::prepareOne(d_->db, sql.toUtf8());
    d_->scratch.resize(sqlite3_column_count(d_->st.get()));
}

RowScan::~RowScan() = default;

bool RowScan::next()
{
    const int rc = sqlite3_step(d_->st.get());
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    engine::fail(d_->db, QStringLiteral("cannot read the rows"));
}

QByteArrayView RowScan::text(int k)
{
    sqlite3_stmt* st = d_->st.get();
    switch (sqlite3_column_type(st, k)) {
    case SQLITE_INTEGER:
        d_->scratch[k].setNum(sqlite3_column_int64(st, k));
        return d_->scratch[k];
    case SQLITE_FLOAT:
        d_->scratch[k].setNum(sqlite3_column_double(st, k), 'g', 15);
        return d_->scratch[k];
    case SQLITE_TEXT:
        return QByteArrayView(reinterpret_cast<const char*>(sqlite3_column_text(st, k)), sqlite3_column_bytes(st, k));
    case SQLITE_BLOB: {
        const char* p = static_cast<const char*>(sqlite3_column_blob(st, k));
        return QByteArrayView(p, sqlite3_column_bytes(st, k));
    }
    default:
        return {};
    }
}

bool RowScan::isNull(int k) const { return sqlite3_column_type(d_->st.get(), k) == SQLITE_NULL; }

bool RowScan::isNumber(int k) const
{
    const int t = sqlite3_column_type(d_->st.get(), k);
    return t == SQLITE_INTEGER || t == SQLITE_FLOAT;
}

double RowScan::number(int k) const { return sqlite3_column_double(d_->st.get(), k); }

qint32 RowScan::integer(int k)
{
    sqlite3_stmt* st = d_->st.get();
    switch (sqlite3_column_type(st, k)) {
    case SQLITE_INTEGER:
        return qint32(sqlite3_column_int64(st, k));
    case SQLITE_FLOAT:
        return qint32(sqlite3_column_double(st, k));
    case SQLITE_TEXT: {
        const QByteArray text = this->text(k).toByteArray().trimmed();
        bool ok = false;
        const qint64 i = text.toLongLong(&ok);
        if (ok)
            return qint32(i);
        const double r = text.toDouble(&ok);
        return ok ? qint32(r) : 0;
    }
    default:
        return 0;
    }
}

bool RowScan::boolean(int k)
{
    sqlite3_stmt* st = d_->st.get();
    const int t = sqlite3_column_type(st, k);
    if (t == SQLITE_TEXT && text(k).toByteArray().trimmed().compare("true", Qt::CaseInsensitive) == 0)
        return true;
    if (t == SQLITE_FLOAT)
        return sqlite3_column_double(st, k) != 0;
    return integer(k) != 0;
}

} // namespace tallowmere
