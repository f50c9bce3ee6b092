#pragma once
// How a select is read: its columns, described once per text and kept, and
// its fast form, which reads blob columns as type and length only (with the
// rowid, so that their bytes are read on demand and rows can be edited).

#include "store/Value_p.h"

#include <QString>
#include <sqlite3.h>
#include <vector>

namespace tallowmere {
class Connection;
}

namespace tallowmere::engine {

// One column of a select's result.
struct Column {
    QString name;        // as the statement names it
    QByteArray database; // where the value comes from; empty for expressions
    QByteArray table;
    QByteArray origin;
    bool lazy = false; // a blob column: only type and length are read with the row
};

// The columns of a select's result, and whether they all come from one table.
// Then they can be edited, and fastHead begins the select's fast form
// ("SELECT <list> FROM"), which reads blobs as type and length only.
struct SelectColumns {
    std::vector<Column> columns;
    bool oneTable = false;
    QString fastHead;
};

// The columns of a prepared select, as described now.
SelectColumns describeColumns(sqlite3_stmt* st);

// Every row of a select, read now (a static cursor, so that later statements
// on the connection cannot disturb the walk). statement has had its boolean
// literals rewritten; asGiven names it in errors.
struct SelectResult {
    std::vector<Column> columns;
    std::vector<Row> rows;
    bool editable = false; // rows carry the rowids of their one table
};
SelectResult readSelect(Connection& conn, const QString& statement, const QString& asGiven);

} // namespace tallowmere::engine
