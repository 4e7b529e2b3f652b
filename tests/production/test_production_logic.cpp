// The bench's logic without a checker, a database or a window: how a check's
// exit and report become a result, the command line's adapters and results
// location, the day's tally, the CSV record, the grids of a failed pattern
// and the sheet's file name.
#include "production/BenchSetup.h"
#include "production/CheckResult.h"
#include "production/DaySummary.h"
#include "production/Papers.h"
#include "production/ReportGrids.h"
#include "production/ResultsStore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

namespace {

// A report as the checker writes it, with one step's verdict.
QByteArray Report(const char* result, int status, const char* step, const char* stepResult,
                  const char* reason) {
    return QStringLiteral(R"({"checker": "zel_checker 1.13", "port": "COM1", "device": "/dev/pts/4",
 "rom": "ZEL10-13 01-07-02", "started": "2026-12-07T12:48:36.893", "seconds": 9.468,
 "result": "%1", "exit_status": %2, "steps": [
 {"step": "Connect", "result": "PASS", "reason": "ROM ZEL10-13", "ms": 12, "frames": []},
 {"step": "%3", "result": "%4", "reason": "%5", "ms": 881, "frames": []}]})")
        .arg(QLatin1String(result))
        .arg(status)
        .arg(QLatin1String(step), QLatin1String(stepResult), QLatin1String(reason))
        .toUtf8();
}

CheckResult Checked(const char* serial, const char* verdict, const char* time,
                    const char* step = "", const char* reason = "") {
    CheckResult r;
    r.Serial = QString::fromUtf8(serial);
    r.Verdict = QLatin1String(verdict);
    r.Started = QDateTime::fromString(QLatin1String(time), Qt::ISODate);
    r.FailedStep = QLatin1String(step);
    r.Reason = QLatin1String(reason);
    return r;
}

} // namespace

class TestProductionLogic : public QObject {
    Q_OBJECT
private slots:
    void resultFromReport_data() {
        QTest::addColumn<bool>("finished");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("report");
        QTest::addColumn<QString>("verdict");
        QTest::addColumn<int>("resultStatus");
        QTest::addColumn<QString>("step");
        QTest::addColumn<QString>("reason"); // a text the reason holds

        const QByteArray pass = Report("PASS", 0, "Stop", "PASS", "polling again");
        const QByteArray fail =
            Report("FAIL", 1, "Pattern1", "FAIL", "Line2: bit differs at 25 (read 1, written 0)");
        QTest::newRow("pass") << true << 0 << pass << "PASS" << 0 << ""
                              << "";
        QTest::newRow("failed step") << true << 1 << fail << "FAIL" << 1 << "Pattern1"
                                     << "Line2: bit differs at 25";
        QTest::newRow("no unit") << true << 2 << Report("NO UNIT", 2, "Pattern1", "SKIP", "no unit")
                                 << "NO UNIT" << 2 << "Connect"
                                 << "no unit answered";
        QTest::newRow("exit 0 without a report")
            << true << 0 << QByteArray() << "FAIL" << 1 << "Report"
            << "wrote no report";
        QTest::newRow("exit 0 with a cut-off report")
            << true << 0 << pass.left(pass.size() / 2) << "FAIL" << 1 << "Report"
            << "not readable JSON";
        QTest::newRow("exit 0 but the report says FAIL")
            << true << 0 << fail << "FAIL" << 1 << "Report"
            << "the report says FAIL";
        QTest::newRow("exit 1 but the report says PASS")
            << true << 1 << pass << "FAIL" << 1 << "Report"
            << "the report says PASS";
        QTest::newRow("usage error") << true << 64 << QByteArray() << "ERROR" << 64 << "Checker"
                                     << "refused its options";
        QTest::newRow("report not writable")
            << true << 74 << QByteArray() << "ERROR" << 74 << "Checker"
            << "could not write its report";
        QTest::newRow("unknown status") << true << 3 << pass << "FAIL" << 1 << "Checker"
                                        << "exit status 3";
        QTest::newRow("hang stopped") << false << 0 << pass << "FAIL" << 1 << "Checker"
                                      << "did not end within";
    }
    void resultFromReport() {
        QFETCH(bool, finished);
        QFETCH(int, status);
        QFETCH(QByteArray, report);
        QFETCH(QString, verdict);
        QFETCH(int, resultStatus);
        QFETCH(QString, step);
        QFETCH(QString, reason);
        CheckRequest request;
        request.Port = QStringLiteral("COM3");
        request.Serial = QStringLiteral("SN-7");
        const CheckerExit exit{finished, status,
                               QStringLiteral("the check did not end within 120 s")};
        const QDateTime launched =
            QDateTime::fromString(QStringLiteral("2026-12-07T12:48:30"), Qt::ISODate);
        const CheckResult r = ResultFromReport(request, exit, report, launched, 15000);
        QCOMPARE(r.Verdict, verdict);
        QCOMPARE(r.ExitStatus, resultStatus);
        QCOMPARE(r.FailedStep, step);
        QVERIFY2(r.Reason.contains(reason), qPrintable(r.Reason));
        QCOMPARE(r.Serial, QStringLiteral("SN-7"));
        QCOMPARE(r.Port, QStringLiteral("COM3"));
        QVERIFY(!r.CheckId.isEmpty());
        if (finished && status == 0 && verdict == QLatin1String("PASS")) {
            // Start and duration as the checker measured them.
            QCOMPARE(r.Started.toString(Qt::ISODateWithMs),
                     QStringLiteral("2026-12-07T12:48:36.893"));
            QCOMPARE(r.Ms, 9468);
            QCOMPARE(r.CheckerVersion, QStringLiteral("zel_checker 1.13"));
            QCOMPARE(r.Rom, QStringLiteral("ZEL10-13 01-07-02"));
        }
    }

    void combinedExitStatus_data() {
        QTest::addColumn<QList<int>>("statuses");
        QTest::addColumn<int>("combined");
        QTest::newRow("all passed") << QList<int>{0, 0, 0, 0} << 0;
        QTest::newRow("one failed") << QList<int>{0, 1, 0} << 1;
        QTest::newRow("no unit beats a failure") << QList<int>{1, 2, 0} << 2;
        QTest::newRow("report not written") << QList<int>{2, 74, 1} << 74;
        QTest::newRow("usage error first") << QList<int>{74, 64, 1} << 64;
    }
    void combinedExitStatus() {
        QFETCH(QList<int>, statuses);
        QFETCH(int, combined);
        QList<CheckResult> results;
        for (int status : statuses) {
            CheckResult r;
            r.ExitStatus = status;
            results.append(r);
        }
        QCOMPARE(CombinedExitStatus(results), combined);
    }

    void benchPorts_data() {
        QTest::addColumn<QStringList>("ports");
        QTest::addColumn<QStringList>("serials");
        QTest::addColumn<QString>("parsed"); // "name device serial;..." or "error: text"
        QTest::newRow("four ports, two serials")
            << QStringList{"COM1=/dev/ttyUSB0", "COM2=/dev/ttyUSB1", "COM3=/dev/ttyUSB2",
                           "COM12=/dev/ttyUSB3"}
            << QStringList{"COM12=SN-12", "COM1=SN-1"}
            << "COM1 /dev/ttyUSB0 SN-1;COM2 /dev/ttyUSB1 ;COM3 /dev/ttyUSB2 ;COM12 /dev/ttyUSB3 "
               "SN-12";
        QTest::newRow("a serial with commas, quotes, = and non-ASCII")
            << QStringList{"COM1=/dev/pts/3"} << QStringList{"com1=SN,\"7\"=東京"}
            << "COM1 /dev/pts/3 SN,\"7\"=東京";
        QTest::newRow("port named twice")
            << QStringList{"COM1=/dev/a", "com1=/dev/b"} << QStringList{} << "error: named twice";
        QTest::newRow("device given twice")
            << QStringList{"COM1=/dev/a", "COM2=/dev/a"} << QStringList{} << "error: already COM1";
        QTest::newRow("no device") << QStringList{"COM1="} << QStringList{} << "error: NAME=DEVICE";
        QTest::newRow("no name") << QStringList{"=/dev/a"} << QStringList{} << "error: NAME=DEVICE";
        QTest::newRow("serial for an unknown port")
            << QStringList{"COM1=/dev/a"} << QStringList{"COM2=SN"} << "error: no --port COM2";
        QTest::newRow("serial given twice")
            << QStringList{"COM1=/dev/a"} << QStringList{"COM1=SN1", "COM1=SN2"}
            << "error: has a serial number already";
        QTest::newRow("serial without a port name")
            << QStringList{"COM1=/dev/a"} << QStringList{"SN1"} << "error: NAME=SERIAL";
    }
    void benchPorts() {
        QFETCH(QStringList, ports);
        QFETCH(QStringList, serials);
        QFETCH(QString, parsed);
        QString error;
        const auto bench = ParseBenchPorts(ports, serials, &error);
        if (parsed.startsWith(QLatin1String("error: "))) {
            QVERIFY(!bench);
            QVERIFY2(error.contains(parsed.mid(7)), qPrintable(error));
            return;
        }
        QVERIFY2(bench, qPrintable(error));
        QStringList got;
        for (const BenchPort& p : *bench) {
            got << QStringLiteral("%1 %2 %3").arg(p.Name, p.Device, p.Serial);
        }
        QCOMPARE(got.join(QLatin1Char(';')), parsed);
    }

    void resultsLocation_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>(
            "parsed"); // "kind|file|host|port|user|password|db" or "error: ..."
        QTest::newRow("default file") << ""
                                      << "sqlite|/data/results.sqlite||-1|||";
        QTest::newRow("another file") << "line 2.sqlite"
                                      << "sqlite|line 2.sqlite||-1|||";
        QTest::newRow("server") << "postgresql://bench@db.line/zel"
                                << "postgres||db.line|-1|bench||zel";
        QTest::newRow("server with port and password")
            << "postgres://bench:s%40cret@10.0.0.5:5433/zel"
            << "postgres||10.0.0.5|5433|bench|s@cret|zel";
        QTest::newRow("unix socket") << "postgresql:///zel?host=/tmp/pg%20sock&port=5439"
                                     << "postgres||/tmp/pg sock|5439|||zel";
        QTest::newRow("other scheme") << "mysql://h/zel"
                                      << "error: unknown kind of results URL";
        QTest::newRow("no database") << "postgresql://h/"
                                     << "error: names no database";
        QTest::newRow("database with a slash") << "postgresql://h/a/b"
                                               << "error: names no database";
        QTest::newRow("no server") << "postgresql:///zel"
                                   << "error: names no server";
        QTest::newRow("unknown parameter") << "postgresql://h/zel?sslmode=require"
                                           << "error: unknown parameter sslmode";
        QTest::newRow("bad port") << "postgresql:///zel?host=/tmp&port=x"
                                  << "error: not a port";
    }
    void resultsLocation() {
        QFETCH(QString, text);
        QFETCH(QString, parsed);
        QString error;
        const auto where =
            ParseResultsLocation(text, QStringLiteral("/data/results.sqlite"), &error);
        if (parsed.startsWith(QLatin1String("error: "))) {
            QVERIFY(!where);
            QVERIFY2(error.contains(parsed.mid(7)) && error.contains(text), qPrintable(error));
            return;
        }
        QVERIFY2(where, qPrintable(error));
        const QString got =
            QStringList{where->Kind == ResultsLocation::Kind::Sqlite ? "sqlite" : "postgres",
                        where->File,
                        where->Host,
                        QString::number(where->Port),
                        where->User,
                        where->Password,
                        where->Database}
                .join(QLatin1Char('|'));
        QCOMPARE(got, parsed);
        QVERIFY(!where->Describe().contains(QStringLiteral("cret")));
    }

    void differingCells_data() {
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QList<int>>("cells");
        QTest::newRow("one") << "Line2: bit differs at 25 (read 1, written 0)" << QList<int>{0x25};
        QTest::newRow("several, then more")
            << "Line1: bits differ at 25 (read 1, written 0), C8 (read 0, written 1) and 3 more"
            << QList<int>{0x25, 0xC8};
        QTest::newRow("the same cell on every line")
            << "Line1: bit differs at 25 (read 1, written 0); Line3: bit differs at 25 (read 1, "
               "written 0); Line4: bit differs at 0F (read 0, written 1)"
            << QList<int>{0x25, 0x0F};
        QTest::newRow("not a bit") << "checksum error (received 25, computed 26)" << QList<int>{};
    }
    void differingCells() {
        QFETCH(QString, reason);
        QFETCH(QList<int>, cells);
        QCOMPARE(DifferingCells(reason), cells);
    }

    void daySummary_data() {
        QTest::addColumn<QList<CheckResult>>("results");
        QTest::addColumn<int>("checked");
        QTest::addColumn<int>("passed");
        QTest::addColumn<QString>("byStep");
        QTest::addColumn<QString>("byCell");
        const char* bit25 = "Line1: bit differs at 25 (read 1, written 0)";
        QTest::newRow("nothing") << QList<CheckResult>{} << 0 << 0 << ""
                                 << "";
        QTest::newRow("a retest that passed counts once, as passed")
            << QList<CheckResult>{Checked("SN1", "FAIL", "2026-12-07T10:00:00", "Pattern1", bit25),
                                  Checked("SN2", "FAIL", "2026-12-07T10:05:00", "Pattern2", bit25),
                                  Checked("SN1", "PASS", "2026-12-07T10:30:00"),
                                  Checked("SN3", "FAIL", "2026-12-07T10:40:00", "24-bit counter",
                                          "the unit refused the counter request"),
                                  Checked("SN4", "PASS", "2026-12-07T10:50:00")}
            << 4 << 2 << "24-bit counter=1 Pattern2=1"
            << "25=1";
        QTest::newRow("a retest that failed, given out of order")
            << QList<CheckResult>{Checked("SN1", "FAIL", "2026-12-07T11:00:00", "Clear4",
                                          "Line1: bit differs at C8 (read 1, written 0)"),
                                  Checked("SN1", "PASS", "2026-12-07T10:00:00"),
                                  Checked("SN2", "NO UNIT", "2026-12-07T10:00:00")}
            << 2 << 0 << "Clear4=1 NO UNIT=1"
            << "C8=1";
    }
    void daySummary() {
        QFETCH(QList<CheckResult>, results);
        QFETCH(int, checked);
        QFETCH(int, passed);
        QFETCH(QString, byStep);
        QFETCH(QString, byCell);
        const DaySummary summary = SummarizeDay(results);
        QCOMPARE(summary.Checked, checked);
        QCOMPARE(summary.Passed, passed);
        QStringList steps;
        for (const auto& [step, count] : summary.FailuresByStep) {
            steps << QStringLiteral("%1=%2").arg(step).arg(count);
        }
        QCOMPARE(steps.join(QLatin1Char(' ')), byStep);
        QStringList cells;
        for (const auto& [cell, count] : summary.FailuresByCell) {
            cells << QStringLiteral("%1=%2").arg(QString::number(cell, 16).toUpper()).arg(count);
        }
        QCOMPARE(cells.join(QLatin1Char(' ')), byCell);
    }

    void csvRecord() {
        CheckResult r = Checked("SN,\"12\"", "FAIL", "2026-12-07T10:00:00.250", "Pattern1",
                                "Line1: bit differs at 25 (read 1, written 0); Line2: x");
        r.Operator = QStringLiteral("山田 花子");
        r.Bench = QStringLiteral("bench-3");
        r.Port = QStringLiteral("COM2");
        r.Device = QStringLiteral("/dev/ttyUSB1");
        r.Rom = QStringLiteral("ZEL10-13 01-07-02");
        r.Ms = 9468;
        r.ExitStatus = 1;
        r.CheckerVersion = QStringLiteral("zel_checker 1.13");
        r.ReportJson = "{\"steps\": []}";
        const QByteArray expected =
            "started,serial,operator,bench,port,device,rom,seconds,verdict,exit_status,"
            "failed_step,reason,checker\r\n"
            "2026-12-07T10:00:00.250,\"SN,\"\"12\"\"\",\xe5\xb1\xb1\xe7\x94\xb0 "
            "\xe8\x8a\xb1\xe5\xad\x90,bench-3,COM2,/dev/ttyUSB1,ZEL10-13 01-07-02,9.468,FAIL,1,"
            "Pattern1,\"Line1: bit differs at 25 (read 1, written 0); Line2: x\",zel_checker "
            "1.13\r\n";
        QCOMPARE(ResultsCsv({r}), expected);
    }

    void failedPatternGrids() {
        // Pattern1 failed on Line2: cell 0 written 1 and read 1, cell 25 (37)
        // written 0 and read 1. Line1's write and a refused scan must not count.
        const QByteArray line1 = "\r\nQ:000" + QByteArray(64, 'F') + "\r\nC1";
        const QByteArray line2 = "\r\nQ:10001" + QByteArray(62, '0') + "\r\n4A";
        QByteArray scan(256, '0');
        scan[0] = '3';  // Line1 and Line2
        scan[37] = '2'; // Line2
        scan[38] = '1'; // Line1 only
        const auto frame = [](const char* direction, const QByteArray& bytes, const char* verdict) {
            QJsonObject f{{"time", "2026-12-07T12:48:40.071"},
                          {"direction", direction},
                          {"bytes", QString::fromLatin1(bytes)}};
            if (*verdict != 0) {
                f.insert(QStringLiteral("verdict"), QLatin1String(verdict));
            }
            return f;
        };
        const auto step = [](const char* name, const char* result, const char* reason,
                             const QJsonArray& frames) {
            return QJsonObject{
                {"step", name}, {"result", result}, {"reason", reason}, {"frames", frames}};
        };
        const QJsonArray steps{step("Connect", "PASS", "", {}),
                               step("Pattern1", "FAIL",
                                    "Line2: bit differs at 25 (read 1, written 0)",
                                    {frame("to-unit", line1, ""), frame("to-unit", line2, ""),
                                     frame("from-unit", "\r\nQD" + scan + "\r\n5E", "accepted"),
                                     frame("from-unit", "\r\nQD" + QByteArray(256, 'F') + "\r\n00",
                                           "checksum error (received 00, computed 5E)")}),
                               step("Pattern2", "PASS", "", {})};
        const QByteArray json = QJsonDocument(QJsonObject{{"steps", steps}}).toJson();
        const QList<PatternGrids> grids = FailedPatternGrids(json);
        QCOMPARE(grids.size(), 1);
        const PatternGrids& g = grids.first();
        QCOMPARE(g.Step, QStringLiteral("Pattern1"));
        QCOMPARE(g.Line, 1);
        QVERIFY(g.HasRead);
        QList<int> written;
        QList<int> read;
        for (int cell = 0; cell < 256; ++cell) {
            if (g.Written[static_cast<std::size_t>(cell)] != 0) {
                written << cell;
            }
            if (g.Read[static_cast<std::size_t>(cell)] != 0) {
                read << cell;
            }
        }
        QCOMPARE(written, QList<int>{0});
        QCOMPARE(read, (QList<int>{0, 37}));
        QCOMPARE(ReportSteps(json).size(), 3);
        QCOMPARE(ReportSteps(json).at(1).Result, QStringLiteral("FAIL"));
    }

    void sheetFileName_data() {
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << "SN-0412"
                               << "SN-0412_20261207-125311.pdf";
        QTest::newRow("leaves no folder") << "../../etc/x"
                                          << "______etc_x_20261207-125311.pdf";
        QTest::newRow("commas, quotes, blanks") << "SN,\"1 2\""
                                                << "SN__1_2__20261207-125311.pdf";
        QTest::newRow("non-ASCII kept") << "東京-7"
                                        << "東京-7_20261207-125311.pdf";
        QTest::newRow("empty") << ""
                               << "unit_20261207-125311.pdf";
    }
    void sheetFileName() {
        QFETCH(QString, serial);
        QFETCH(QString, name);
        CheckResult r;
        r.Serial = serial;
        r.Started = QDateTime::fromString(QStringLiteral("2026-12-07T12:53:11"), Qt::ISODate);
        QCOMPARE(SheetFileName(r), name);
    }
};

QTEST_GUILESS_MAIN(TestProductionLogic)
#include "test_production_logic.moc"
