/*
 * Starts the test server, puts the tap in front of it and reports the calls that passed through;
 * the free functions type, click and measure a dialog's layout. start() must have succeeded before
 * sent() or callsSent() is used, because both read from the tap it creates.
 */
#include "dialogfixture.h"

#include "unit_commonfn.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QTest>
#include <QWidget>
#include <algorithm>

namespace {

// callsSent() adds up these names only. A remote method missing here would go uncounted, and tests
// expecting zero calls would not notice it.
const QStringList kMethods = {
    QStringLiteral("DSServerModuleCreate"),
    QStringLiteral("EchoString"),
    QStringLiteral("ReverseString"),
    QStringLiteral("getCountries"),
    QStringLiteral("getUserTypes"),
    QStringLiteral("AccountLogin"),
    QStringLiteral("AccountEmailPW"),
    QStringLiteral("AccountCreateNew"),
    QStringLiteral("AccountVerify"),
    QStringLiteral("AccountChangePW"),
    QStringLiteral("AccountResetPW_req"),
    QStringLiteral("AccountResetPW"),
    QStringLiteral("piGetList"),
    QStringLiteral("piCreateNew"),
    QStringLiteral("piEdit"),
    QStringLiteral("piDel"),
};

} // namespace

DialogFixture::DialogFixture(Hashing hashing)
{
    if (hashing == Hashing::Production)
        m_env.server().useProductionHashing();
}

bool DialogFixture::start()
{
    if (!m_env.start())
        return false;
    m_tap = std::make_unique<FrameTap>(m_env.server().host(), m_env.server().port());
    if (m_tap->port() == 0)
        return false;
    // The data module reads the address at its first connection, which is still to come.
    WriteConfigString(QLatin1StringView(Settings::kSectionRemoteServer),
                      QLatin1StringView(Settings::kKeyServerPort), QString::number(m_tap->port()));
    return true;
}

QList<QJsonArray> DialogFixture::sent(const QString &method) const
{
    return m_tap->executedValues(method);
}

int DialogFixture::callsSent() const
{
    int calls = 0;
    for (const QString &method : kMethods)
        calls += static_cast<int>(m_tap->executedValues(method).size());
    return calls;
}

void TypeInto(QLineEdit *field, const QString &text)
{
    // Key clicks add to the text already there, so it is cleared first.
    field->clear();
    QTest::keyClicks(field, text);
}

void Click(QAbstractButton *button)
{
    QTest::mouseClick(button, Qt::LeftButton);
}

// Sorts the children's vertical spans by top edge and keeps the lowest edge covered so far. Spans
// 10-30, 20-50 and 80-100 in a dialog 120 high leave gaps of 10, 30 and 20, so the result is 30.
int TallestEmptyBand(const QWidget &dialog)
{
    QList<std::pair<int, int>> spans;
    for (const QWidget *child : dialog.findChildren<QWidget *>()) {
        if (!child->isVisible())
            continue;
        const int top = child->mapTo(&dialog, QPoint(0, 0)).y();
        spans.append({top, top + child->height()});
    }
    std::sort(spans.begin(), spans.end());
    int covered = 0;
    int tallest = 0;
    for (const auto &[top, bottom] : spans) {
        tallest = std::max(tallest, top - covered);
        covered = std::max(covered, bottom);
    }
    return std::max(tallest, dialog.height() - covered);
}
