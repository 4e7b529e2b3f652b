#pragma once

#include "CheckResult.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// Where the bench keeps its results: an SQLite file, or a PostgreSQL server
// shared by the benches of a line, with a local spool for the time the server
// cannot be reached. The schema carries its version and upgrades itself;
// every write is one transaction.

struct ResultsLocation {
    enum class Kind { Sqlite, Postgres };
    Kind Kind = Kind::Sqlite;
    QString File; // SQLite
    QString Host; // PostgreSQL: a host name, or the folder of its Unix socket
    int Port = -1;
    QString User;
    QString Password;
    QString Database;
    // For messages: the file, or the URL without its password.
    QString Describe() const;
};

// `--results` as given: a file name, `postgresql://user[:password]@host[:port]/db`
// or `postgresql:///db?host=/socket/folder`. Empty text means the default
// file. Returns nothing, with the reason in *error, for a text that names no
// place to keep results.
std::optional<ResultsLocation> ParseResultsLocation(const QString& text, const QString& defaultFile,
                                                    QString* error);

// The schema version this program writes.
constexpr int kResultsSchemaVersion = 2;

class ResultsStore {
public:
    enum class Outcome { Stored, Spooled, Lost };

    // spoolFile is used only for a server: an SQLite file that holds the
    // results the server could not take.
    ResultsStore(ResultsLocation location, QString spoolFile);
    ~ResultsStore();
    ResultsStore(const ResultsStore&) = delete;
    ResultsStore& operator=(const ResultsStore&) = delete;

    // Stores the result; on a server that cannot be reached, spools it.
    // Results spooled before are sent first when the server is back.
    Outcome Store(const CheckResult& result, QString* error = nullptr);
    // Puts the result straight into a server's spool, to be sent later (an
    // SQLite file stores it at once).
    Outcome Spool(const CheckResult& result, QString* error = nullptr);
    // Sends what the spool holds to the server; returns how many arrived and
    // adds their check ids to *arrived.
    int DeliverSpool(QStringList* arrived = nullptr);
    // Results waiting in the spool.
    int Spooled();
    // The stored results (and those still in the spool), oldest first; of
    // one day (local time) when day is valid. Empty with *error set when
    // none could be read.
    QList<CheckResult> Results(QDate day = {}, QString* error = nullptr);
    const ResultsLocation& Location() const { return Where; }

private:
    bool OpenMain(QString* error);
    bool OpenSpool(QString* error);
    Outcome IntoSpool(const CheckResult& result, const QString& why, QString* error);

    ResultsLocation Where;
    QString SpoolFile;
    QString MainName;
    QString SpoolName;
    bool MainReady = false;
    bool SpoolReady = false;
};

// The spool file of a server location in the data folder: one per server.
QString SpoolFileFor(const ResultsLocation& location, const QString& dataFolder);
