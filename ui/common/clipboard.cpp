/*
 * Copies text through a line edit to the clipboard and remembers a secret so that it can be
 * removed later. Both copy methods go through put, which first drops the earlier secret and its
 * timer. The timer or a direct call then ends in clearSecret.
 */
#include "clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMimeData>
#include <chrono>

ClipboardCopier::ClipboardCopier(QObject *parent)
    : QObject(parent)
{
    m_clearTimer.setObjectName(QStringLiteral("clipboardClearTimer"));
    m_clearTimer.setSingleShot(true);
    connect(&m_clearTimer, &QTimer::timeout, this, &ClipboardCopier::clearSecret);
}

ClipboardCopier::~ClipboardCopier() = default;

void ClipboardCopier::copyText(QLineEdit &via, const QString &text)
{
    put(via, text, false);
}

void ClipboardCopier::copySecret(QLineEdit &via, const QString &text, int clearAfterSeconds)
{
    put(via, text, true);
    // Must follow put, which resets m_secret.
    m_secret = text;
    if (clearAfterSeconds > 0)
        m_clearTimer.start(std::chrono::seconds(clearAfterSeconds));
    else
        m_clearTimer.stop();
}

void ClipboardCopier::clearSecret()
{
    m_clearTimer.stop();
    if (!m_secret)
        return;
    QClipboard *clipboard = QGuiApplication::clipboard();
    const QMimeData *held = clipboard->mimeData();
    // Both the hint and the text must match, so the same words copied elsewhere without the hint
    // stay.
    if (held && held->hasFormat(QLatin1StringView(kSecretHintFormat)) && held->text() == *m_secret)
        clipboard->clear();
    m_secret.reset();
}

void ClipboardCopier::put(QLineEdit &via, const QString &text, bool secret)
{
    // Whatever was copied before is no longer ours to clear.
    m_clearTimer.stop();
    // Otherwise a later clearSecret would still act for the previous copy.
    m_secret.reset();
    via.setText(text);
    via.selectAll();
    auto *content = new QMimeData; // owned by the clipboard once set
    content->setText(via.selectedText());
    if (secret)
        content->setData(QLatin1StringView(kSecretHintFormat), QByteArray(kSecretHint));
    QGuiApplication::clipboard()->setMimeData(content);
    via.clear();
}
