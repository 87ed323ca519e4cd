/*
 * Renders a message as mail text with CRLF line ends and checks whether an address can be used in
 * one. Each rendering takes the current time and a new random id, so two renderings of one message
 * differ.
 */
#include "mailmessage.h"

#include <QDateTime>
#include <QLocale>
#include <sodium.h>

namespace {

QByteArray messageId()
{
    QByteArray raw(16, Qt::Uninitialized);
    randombytes_buf(raw.data(), static_cast<size_t>(raw.size()));
    return "<" + raw.toHex() + "@keldrona-server>";
}

QByteArray encodedSubject(const QString &subject)
{
    const QByteArray utf8 = subject.toUtf8();
    // One byte outside ASCII is enough to encode the whole subject; a plain one stays readable.
    for (char c : utf8)
        if (static_cast<unsigned char>(c) >= 0x80)
            return "=?UTF-8?B?" + utf8.toBase64() + "?=";
    return utf8;
}

} // namespace

QByteArray MailMessage::render() const
{
    const QString date =
        QLocale::c().toString(QDateTime::currentDateTimeUtc(), "ddd, dd MMM yyyy HH:mm:ss +0000");
    QByteArray text = body.toUtf8();
    // Existing CRLF pairs are reduced first, or the next step would turn them into CR CR LF.
    text.replace("\r\n", "\n");
    text.replace("\n", "\r\n");
    return "From: " + from.toUtf8() + "\r\n" + "To: " + to.toUtf8() + "\r\n" +
           "Subject: " + encodedSubject(subject) + "\r\n" + "Date: " + date.toUtf8() + "\r\n" +
           "Message-ID: " + messageId() + "\r\n" + "MIME-Version: 1.0\r\n" +
           "Content-Type: text/plain; charset=UTF-8\r\n" + "Content-Transfer-Encoding: 8bit\r\n" +
           "\r\n" + text + "\r\n";
}

bool MailMessage::isUsableAddress(const QString &address)
{
    if (address.size() > 254 || address.count(u'@') != 1)
        return false;
    const qsizetype at = address.indexOf(u'@');
    if (at == 0 || at == address.size() - 1)
        return false;
    // These characters could end the header line or split the address into several.
    for (const QChar c : address)
        if (c.isSpace() || c.category() == QChar::Other_Control ||
            QStringView(u"<>,;:\"()[]\\").contains(c))
            return false;
    return true;
}
