/*
 * Judges the watched field's text against the known words and shows the result as bar, colour and
 * text. Each change of the field or of the words leads to refresh(), which hands a new estimate to
 * display(), where the stored estimate and the widgets are updated together. Fields are held by
 * QPointer, so one destroyed before the meter reads as null.
 */
#include "strengthmeter.h"

#include "passwordstrength.h"
#include "tuserlogin.h"
#include "ui_strengthmeter.h"

#include <QColor>
#include <QLineEdit>
#include <array>

namespace {
// Red to green; readable on light and dark palettes alike.
const std::array<QColor, StrengthEstimate::kHighestScore + 1> kScoreColours = {
    QColor(0xc6, 0x28, 0x28), QColor(0xef, 0x6c, 0x00), QColor(0xf9, 0xa8, 0x25),
    QColor(0x7c, 0xb3, 0x42), QColor(0x2e, 0x7d, 0x32)};
} // namespace

StrengthMeter::StrengthMeter(QWidget *parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::StrengthMeter>())
{
    ui->setupUi(this);
    display(std::nullopt);
}

StrengthMeter::~StrengthMeter() = default;

void StrengthMeter::watch(QLineEdit *field)
{
    if (m_field)
        disconnect(m_field, nullptr, this, nullptr);
    m_field = field;
    connect(field, &QLineEdit::textChanged, this, &StrengthMeter::refresh);
    refresh();
}

// Replaces the fixed words given before, so this and setUser() overwrite each other; the word
// fields stay.
void StrengthMeter::setKnownWords(const QStringList &texts)
{
    m_fixedWords = texts;
    refresh();
}

void StrengthMeter::setUser(const TUserLogin &user)
{
    setKnownWords({user.Email, user.FirstName, user.LastName});
}

void StrengthMeter::addKnownWordFields(const QList<QLineEdit *> &fields)
{
    for (QLineEdit *field : fields) {
        m_wordFields.append(field);
        connect(field, &QLineEdit::textChanged, this, &StrengthMeter::refresh);
    }
    refresh();
}

QString StrengthMeter::text() const
{
    return ui->lblStrength->text();
}

void StrengthMeter::refresh()
{
    const QString password = m_field ? m_field->text() : QString();
    // No estimate at all rather than the lowest score, so an empty field shows an empty bar and no
    // verdict.
    if (password.isEmpty())
        display(std::nullopt);
    else
        display(EstimateStrength(password, knownWords()));
}

void StrengthMeter::display(const std::optional<StrengthEstimate> &estimate)
{
    m_estimate = estimate;
    const QString text =
        estimate
            ? QStringLiteral("%1, %2 to guess").arg(estimate->verdict(), estimate->timeToGuess())
            : QString();
    ui->lblStrength->setText(text);
    ui->lblStrength->setToolTip(text);
    // One more than the score, so that the worst password still shows a step: score 0 gives 1,
    // score 4 gives 5, and 0 is left for no estimate.
    ui->pbStrength->setValue(estimate ? estimate->score + 1 : 0);
    ui->pbStrength->setAccessibleDescription(text);
    QPalette palette = ui->pbStrength->palette();
    // The score is used as an unchecked index, so it must lie between 0 and kHighestScore.
    palette.setColor(QPalette::Highlight, kScoreColours[estimate ? estimate->score : 0]);
    ui->pbStrength->setPalette(palette);
    setAccessibleDescription(text);
}

KnownWords StrengthMeter::knownWords() const
{
    QStringList texts = m_fixedWords;
    for (const QPointer<QLineEdit> &field : m_wordFields) {
        if (field)
            texts.append(field->text());
    }
    return KnownWords(texts);
}
