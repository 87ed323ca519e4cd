#include "servertests.h"
#include "testpostgres.h"
#include "testserver.h"

#include <QCoreApplication>
#include <QMetaMethod>
#include <QStringList>
#include <QTest>

namespace {

// Test function names given on the command line ("name" or "name:row").
QStringList requestedFunctions(const QStringList &arguments)
{
    QStringList names;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        if (argument.startsWith(u'-')) {
            // Options of QtTest that take a value.
            if (QStringList{"-o", "-maxwarnings", "-eventdelay", "-keydelay", "-mousedelay"}
                    .contains(argument))
                ++i;
            continue;
        }
        names << argument.section(u':', 0, 0);
    }
    return names;
}

bool hasAnyOf(const QObject &test, const QStringList &functions)
{
    const QMetaObject *meta = test.metaObject();
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i)
        if (functions.contains(QString::fromLatin1(meta->method(i).name())))
            return true;
    return false;
}

// Runs instead of the suite when it is to run on PostgreSQL and PostgreSQL
// is not installed.
class PostgresMissing : public QObject
{
    Q_OBJECT

private slots:
    void postgresql()
    {
        QSKIP("PostgreSQL is not installed (no initdb and pg_ctl; Debian package postgresql, "
              "installed by scripts/setup-deps): the server tests on PostgreSQL are skipped");
    }
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (TestServer::storageUnderTest() == TestServer::Storage::PostgreSQL &&
        TestPostgres::binaryFolder().isEmpty()) {
        PostgresMissing missing;
        return QTest::qExec(&missing, argc, argv);
    }
    const QStringList functions = requestedFunctions(app.arguments());
    int failed = 0;
    for (auto make : {makeAccountLifeTest, makeItemTest, makeWireTest, makeBackpressureTest,
                      makeClientAddressTest, makePartsTest, makeLifecycleTest, makeSmtpTest,
                      makeCodeLimitTest}) {
        const std::unique_ptr<QObject> test = make();
        // Given function names, only the classes that have one of them run.
        if (functions.isEmpty() || hasAnyOf(*test, functions))
            failed += QTest::qExec(test.get(), argc, argv);
    }
    // The count of failures would wrap at 256 as an exit status.
    return failed == 0 ? 0 : 1;
}

#include "test_server.moc"
