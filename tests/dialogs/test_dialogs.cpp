#include "dialogtests.h"
#include "icons.h"

#include <QTest>
#include <cstring>

void TestDialogs::initTestCase()
{
    RegisterIconResources();
}

void TestDialogs::init()
{
    // One test pays for the server's real credential hashing; the rest stay quick.
    const bool production =
        std::strcmp(QTest::currentTestFunction(), "accountLifeWithProductionHashing") == 0;
    m_fixture = std::make_unique<DialogFixture>(production ? DialogFixture::Hashing::Production
                                                           : DialogFixture::Hashing::Fast);
    QVERIFY(m_fixture->start());
}

void TestDialogs::cleanup()
{
    m_fixture.reset();
}

QTEST_MAIN(TestDialogs)
