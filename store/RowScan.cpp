/*
 * Reads the rows of one SQL statement, handing each column of the current row over as bytes, a
 * number, an integer or a boolean. The constructor prepares the statement and gives every result
 * column its own 32-byte scratch buffer; next steps to a row, and the readers then take values by
 * column index. Numbers asked for as text are written into their column's buffer, so such a view
 * lasts until that column is read as text again.
 */
#include "store/RowScan.h"

#include "store/StatementCache_p.h"
#include "store/Value_p.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>

namespace tallowmere {

struct RowScan::Impl {
    sqlite3* db = nullptr;
    engine::Statement st;
    // Numbers written as text, per column. Values are taken once per column
    // and read without the connection's lock, which a read per call would take.
    std::vector<std::array<char, 32>> scratch;
    sqlite3_value* value(int k) const { return sqlite3_column_value(st.get(), k); }
};

RowScan::RowScan(Connection& connection, const QString& sql) : d_(std::make_unique<Impl>())
{
    d_->db = connection.handle();
    d_->st = engine::prepareOne(d_->db, sql.toUtf8());
    // One buffer per result column, so k must stay below the statement's column count.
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
    // Any result other than a row or the end is handed to engine::fail.
    engine::fail(d_->db, QStringLiteral("cannot read the rows"));
}

QByteArrayView RowScan::text(int k)
{
    sqlite3_value* v = d_->value(k);
    std::array<char, 32>& buf = d_->scratch[k];
    switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER: {
        // The longest int64, -9223372036854775808, takes 20 characters, so it always fits.
        const auto end = std::to_chars(buf.data(), buf.data() + buf.size(), sqlite3_value_int64(v)).ptr;
        return QByteArrayView(buf.data(), end - buf.data());
    }
    case SQLITE_FLOAT: {
        const QByteArray text = QByteArray::number(sqlite3_value_double(v), 'g', 15);
        // Fifteen significant digits, such as "-1.23456789012345e-300" (22 characters), fit;
        // anything longer is cut at 32.
        const qsizetype n = std::min<qsizetype>(text.size(), qsizetype(buf.size()));
        std::memcpy(buf.data(), text.constData(), size_t(n));
        return QByteArrayView(buf.data(), n);
    }
    case SQLITE_TEXT: {
        // Points into the engine's own copy for the current row, so it must not be kept past the
        // next step.
        const char* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
        return QByteArrayView(p, sqlite3_value_bytes(v));
    }
    case SQLITE_BLOB: {
        const char* p = static_cast<const char*>(sqlite3_value_blob(v));
        return QByteArrayView(p, sqlite3_value_bytes(v));
    }
    default:
        // A NULL gives an empty view.
        return {};
    }
}

bool RowScan::isNull(int k) const
{
    return sqlite3_value_type(d_->value(k)) == SQLITE_NULL;
}

bool RowScan::isNumber(int k) const
{
    const int t = sqlite3_value_type(d_->value(k));
    return t == SQLITE_INTEGER || t == SQLITE_FLOAT;
}

double RowScan::number(int k) const
{
    return sqlite3_value_double(d_->value(k));
}

qint32 RowScan::integer(int k)
{
    sqlite3_value* v = d_->value(k);
    switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER:
        return qint32(sqlite3_value_int64(v));
    case SQLITE_FLOAT:
        // The fraction is dropped toward zero: 2.9 gives 2, -2.9 gives -2.
        return qint32(sqlite3_value_double(v));
    case SQLITE_TEXT:
        return engine::integerOfText(text(k));
    default:
        return 0;
    }
}

bool RowScan::boolean(int k)
{
    sqlite3_value* v = d_->value(k);
    const int t = sqlite3_value_type(v);
    if (t == SQLITE_TEXT && engine::isTrueText(text(k)))
        return true;
    // Checked here rather than through integer, so that 0.5 counts as true instead of truncating
    // to 0.
    if (t == SQLITE_FLOAT)
        return sqlite3_value_double(v) != 0;
    return integer(k) != 0;
}

} // namespace tallowmere
