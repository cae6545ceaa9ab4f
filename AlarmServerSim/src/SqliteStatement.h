#pragma once

#include <QString>

#include <memory>

class QSqlDatabase;
struct sqlite3_stmt;

namespace AlarmServerSim {

// A statement compiled with SQLite's own interface on a Qt SQL connection, for a command run so
// often that Qt SQL's work per run shows: on every run Qt SQL describes the result's columns anew
// and copies each row into QVariants. Used by the connection's thread only, and destroyed before
// the connection is closed.
class SqliteStatement
{
public:
    // Null with errorMessage set when db is no SQLite connection or the SQL does not compile.
    static std::unique_ptr<SqliteStatement> prepare(const QSqlDatabase& db, const QString& sql,
                                                    QString* errorMessage);
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    // Starts a run with value bound to the one parameter; ends the run before.
    void start(qint64 value);
    // Steps to the next row: false at the end or on failure (failed() tells).
    bool next();
    bool failed() const { return !m_error.isEmpty(); }
    const QString& errorText() const { return m_error; }
    // Ends the run, which ends its read of the database.
    void finish();

    // Columns of the current row, from 0.
    bool isNull(int column) const;
    qint64 integer(int column) const;
    QString text(int column) const;

private:
    explicit SqliteStatement(sqlite3_stmt* statement) : m_statement(statement) {}

    sqlite3_stmt* m_statement;
    QString m_error;
};

} // namespace AlarmServerSim
