#pragma once
// A forward-only read of a select's rows, one row at a time, for scans too
// large to hold as a dataset (a dataset keeps every value of every row).
// Values read as a dataset's fields would read them.

#include "store/Connection.h"

#include <QByteArray>
#include <QByteArrayView>
#include <memory>
#include <vector>

namespace tallowmere {

class RowScan {
public:
    // Prepares the statement; throws EngineError when it cannot.
    RowScan(Connection& connection, const QString& sql);
    ~RowScan();
    RowScan(const RowScan&) = delete;
    RowScan& operator=(const RowScan&) = delete;

    // Steps to the next row; false past the last. Throws EngineError on a failed step.
    bool next();

    // The value of column k of the current row as text (UTF-8; null is empty,
    // numbers in decimal), valid until the next step.
    QByteArrayView text(int k);
    bool isNull(int k) const;
    bool isNumber(int k) const;
    double number(int k) const; // integer or real columns
    qint32 integer(int k);      // as Field::asInteger
    bool boolean(int k);        // as Field::asBoolean

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

} // namespace tallowmere
