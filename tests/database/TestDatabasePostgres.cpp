// The call and fax log in PostgreSQL, as several line servers share it: a real server made
// for the test (initdb, a Unix socket), named by a postgresql:// URI. The same table calls
// as with SQLite; the tables made by whichever program comes first, also when many come at
// once; a server that is gone is a failure that says so, never a success.

#include "Postgres.h"
#include "database/Database.h"
#include "database/DatabaseLocation.h"
#include "database/MessagePlayTable.h"
#include "database/RecMessageTable.h"
#include "database/RecieveFaxTable.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <thread>
#include <vector>

using namespace orvane;

class TestDatabasePostgres : public QObject {
    Q_OBJECT

    test::Postgres m_server;
    QTemporaryDir m_folder;
    QString m_uri;

    void use(const QString& name)
    {
        QString problem;
        m_uri = m_server.uri(name, &problem);
        QVERIFY2(!m_uri.isEmpty(), qPrintable(problem));
        qputenv("ORVANE_DATABASE", m_uri.toUtf8());
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (const QString why = test::Postgres::unavailable(); !why.isEmpty())
            QSKIP(qPrintable(why));
        QString problem;
        QVERIFY2(m_server.start(&problem), qPrintable(problem));
    }
    void cleanupTestCase() { qunsetenv("ORVANE_DATABASE"); }

    void aUriNamesTheServerAndDatabase_data()
    {
        QTest::addColumn<QString>("uri");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("options");
        QTest::newRow("socket") << "postgresql:///orvane?host=/run/postgresql"
                                << "/run/postgresql" << -1 << ""
                                << "orvane"
                                << "";
        QTest::newRow("tcp") << "postgresql://ann:p%40ss@db.example.org:5433/log?sslmode=require"
                             << "db.example.org" << 5433 << "ann"
                             << "log"
                             << "sslmode=require";
        QTest::newRow("short scheme") << "postgres://db/log"
                                      << "db" << -1 << ""
                                      << "log"
                                      << "";
    }
    void aUriNamesTheServerAndDatabase()
    {
        QFETCH(QString, uri);
        const Result<DatabaseLocation> location = parseDatabaseUri(uri);
        QVERIFY2(location, qPrintable(location.status().toString()));
        QCOMPARE(location->kind, DatabaseLocation::Kind::PostgreSql);
        QTEST(location->host, "host");
        QTEST(location->port, "port");
        QTEST(location->user, "user");
        QTEST(location->name, "name");
        QTEST(location->options, "options");
        QVERIFY(!location->shown.contains(QLatin1String("p@ss"))); // never said in a message
    }

    void aUriThatSaysNothingUsableIsAMistake()
    {
        for (const char* bad : {"mysql://db/log", "postgresql://db", "postgresql://db:0/log",
                                "postgresql://db/log?options=a;b", "velmoc.mdb"})
            QVERIFY2(!parseDatabaseUri(QString::fromLatin1(bad)), bad);
    }

    void theTablesServeAsWithSqlite()
    {
        use(QStringLiteral("tables"));
        Database db;
        QVERIFY2(db.OpenDatabase(m_folder.path()), "the first open makes the tables");
        const QDateTime at(QDate(2026, 12, 9), QTime(10, 15, 0));
        recmessage::CallDetails details;
        details.callerNumber = QStringLiteral("5550100");
        details.line = QStringLiteral("Front desk");
        details.seconds = 12;
        details.keys = QStringLiteral("1#");
        QVERIFY(recmessage::logCall(db, at, QStringLiteral("a.wav"), details));
        QVERIFY(recmessage::logCall(db, at.addSecs(60), QStringLiteral("b.wav")));
        QVERIFY(recmessage::logCall(db, at, QStringLiteral("a.wav"), details)); // once only
        QVERIFY(recmessage::logCall(db, at.addDays(1), QStringLiteral("c.wav")));
        const Result<QList<recmessage::CallRow>> day = recmessage::listDay(db, at.date());
        QVERIFY(day);
        QCOMPARE(day->size(), 2);
        QCOMPARE(day->first().incomingCallFile, QStringLiteral("a.wav"));
        QCOMPARE(day->first().details.callerNumber, QStringLiteral("5550100"));
        QCOMPARE(day->first().details.seconds, 12);
        QCOMPARE(day->first().details.keys, QStringLiteral("1#"));
        QCOMPARE(day->last().details.seconds, -1); // unknown stays unknown
        QCOMPARE(recmessage::countUnheard(db).value(), 3);
        QVERIFY(recmessage::markHeard(db, QStringLiteral("a.wav")));
        QCOMPARE(recmessage::countUnheard(db).value(), 2);
        QVERIFY(recmessage::deleteByFiles(db, {QStringLiteral("b.wav")}));
        QVERIFY(!recmessage::hasFile(db, QStringLiteral("b.wav")).value());

        QVERIFY(messageplay::add(db, QStringLiteral("Please leave a message.")));
        QCOMPARE(messageplay::listAll(db)->size(), 1);
        QVERIFY(recievefax::logFax(db, QStringLiteral("/faxes/fax-1.tif"),
                                   QStringLiteral("Front desk")));
        QCOMPARE(recievefax::listAll(db, m_folder.path()).value(),
                 QStringList({"/faxes/fax-1.tif"}));
        // Which server took each row, in the log they share.
        QCOMPARE(db.query(QStringLiteral("SELECT LINE, SERVER FROM recieve_fax")).value().first(),
                 DbRow({QStringLiteral("Front desk"), serverName()}));
        QCOMPARE(db.query(QStringLiteral("SELECT DISTINCT SERVER FROM rec_message")).value(),
                 QList<DbRow>({DbRow({serverName()})}));
        db.CloseDatabase();

        // Opened again, the tables are found as they were.
        Database again;
        QVERIFY(again.OpenDatabase(m_folder.path()));
        QCOMPARE(recmessage::countUnheard(again).value(), 1); // c.wav; b.wav went unheard

        // orvanectl, told the same database, lists the same calls.
        QProcess ctl;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ORVANE_HOME"), m_folder.path());
        ctl.setProcessEnvironment(env);
        ctl.start(qEnvironmentVariable("ORVANE_ORVANECTL"),
                  {QStringLiteral("calls"), QStringLiteral("--json"), QStringLiteral("--date"),
                   QStringLiteral("2026-12-09")});
        QVERIFY(ctl.waitForFinished(30000));
        const QByteArray listed = ctl.readAllStandardOutput();
        QCOMPARE(ctl.exitCode(), 0);
        QVERIFY2(listed.contains("\"a.wav\"") && listed.contains("5550100") &&
                     !listed.contains("c.wav"),
                 listed.constData());
    }

    void serversStartingTogetherMakeTheTablesOnce()
    {
        // Each writer opens the log anew for each row, as the lines do.
        use(QStringLiteral("together"));
        constexpr int kWriters = 8, kRows = 5;
        std::vector<std::thread> writers;
        std::atomic<int> failures{0};
        for (int w = 0; w < kWriters; ++w)
            writers.emplace_back([&, w] {
                for (int r = 0; r < kRows; ++r) {
                    Database db;
                    const bool done =
                        db.OpenDatabase(m_folder.path()) &&
                        recmessage::logCall(db, QDateTime(QDate(2026, 12, 9), QTime(9, w, r)),
                                            QStringLiteral("w%1-%2.wav").arg(w).arg(r));
                    failures += done ? 0 : 1;
                }
            });
        for (std::thread& t : writers)
            t.join();
        QCOMPARE(failures.load(), 0);
        Database db;
        QVERIFY(db.OpenDatabase(m_folder.path()));
        QCOMPARE(recmessage::listDay(db, QDate(2026, 12, 9))->size(), kWriters * kRows);
    }

    void aServerThatIsGoneIsAFailure()
    {
        use(QStringLiteral("gone"));
        {
            Database db;
            QVERIFY(db.OpenDatabase(m_folder.path()));
        }
        m_server.stop();
        Database db;
        const Status opened = db.OpenDatabase(m_folder.path());
        QVERIFY(!opened);
        QVERIFY2(opened.description().contains(QLatin1String("Cannot open the database")),
                 qPrintable(opened.description()));
        QVERIFY(!opened.description().contains(QLatin1String("password")));
    }
};

QTEST_GUILESS_MAIN(TestDatabasePostgres)
#include "TestDatabasePostgres.moc"
