/*
 * Delivers one message per send() call over a libcurl handle made for that call, so no connection
 * is kept between messages. The rendered mail is held in memory and libcurl pulls it piece by
 * piece through readUpload(), while askToAbandon() lets the caller break off the transfer. send()
 * blocks until the server has answered, a timeout strikes or the caller abandons.
 */
#include "smtpsender.h"

#include <QFile>
#include <cstring>
#include <curl/curl.h>
#include <memory>

namespace {

struct Upload
{
    QByteArray bytes;
    qsizetype offset = 0;
};

// Returning 0 tells libcurl that the upload is complete. With room for 65536 bytes, a mail of
// 100000 goes out as 65536, then 34464, then 0.
size_t readUpload(char *buffer, size_t size, size_t count, void *userData)
{
    auto *upload = static_cast<Upload *>(userData);
    const size_t room = size * count;
    const size_t left = static_cast<size_t>(upload->bytes.size() - upload->offset);
    const size_t chunk = std::min(room, left);
    std::memcpy(buffer, upload->bytes.constData() + upload->offset, chunk);
    upload->offset += static_cast<qsizetype>(chunk);
    return chunk;
}

// Any answer but 0 makes libcurl abort the transfer, which send() then reports as a failure. An
// empty function counts as "go on".
int askToAbandon(void *userData, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    const auto &abandon = *static_cast<const std::function<bool()> *>(userData);
    return abandon && abandon() ? 1 : 0;
}

struct CurlDeleter
{
    void operator()(CURL *curl) const { curl_easy_cleanup(curl); }
};

struct ListDeleter
{
    void operator()(curl_slist *list) const { curl_slist_free_all(list); }
};

} // namespace

SmtpSender::SmtpSender(QString url, QString user, QString password, Security security)
    : m_url(std::move(url))
    , m_user(std::move(user))
    , m_password(std::move(password))
    , m_security(std::move(security))
{
}

bool SmtpSender::send(const MailMessage &message, QString *error,
                      const std::function<bool()> &abandon) const
{
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) {
        *error = QStringLiteral("SMTP: cannot start libcurl");
        return false;
    }
    const QByteArray url = m_url.toUtf8();
    const QByteArray from = "<" + message.from.toUtf8() + ">";
    const QByteArray to = "<" + message.to.toUtf8() + ">";
    const QByteArray user = m_user.toUtf8();
    const QByteArray password = m_password.toUtf8();
    // libcurl keeps only the pointer to this list, so it has to live until the transfer is over.
    std::unique_ptr<curl_slist, ListDeleter> recipients(curl_slist_append(nullptr, to.constData()));
    Upload upload{message.render()};
    char errorBuffer[CURL_ERROR_SIZE] = {};

    CURL *handle = curl.get();
    curl_easy_setopt(handle, CURLOPT_URL, url.constData());
    curl_easy_setopt(handle, CURLOPT_MAIL_FROM, from.constData());
    curl_easy_setopt(handle, CURLOPT_MAIL_RCPT, recipients.get());
    curl_easy_setopt(handle, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(handle, CURLOPT_READFUNCTION, readUpload);
    curl_easy_setopt(handle, CURLOPT_READDATA, &upload);
    curl_easy_setopt(handle, CURLOPT_INFILESIZE_LARGE,
                     static_cast<curl_off_t>(upload.bytes.size()));
    // With CURLUSESSL_ALL the transfer fails if the server offers no TLS; CURLUSESSL_TRY goes on
    // in plain text.
    curl_easy_setopt(handle, CURLOPT_USE_SSL,
                     static_cast<long>(m_security.plainRelay ? CURLUSESSL_TRY : CURLUSESSL_ALL));
    const QByteArray caFile = QFile::encodeName(m_security.caFile);
    if (!caFile.isEmpty())
        curl_easy_setopt(handle, CURLOPT_CAINFO, caFile.constData());
    // curl_easy_setopt is variadic and reads a long here, hence the type of both constants. The
    // total limit includes the time spent connecting.
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT, kTotalTimeoutSeconds);
    // Keeps libcurl from using signals for its timeouts, which does not work well in a program
    // with several threads.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, askToAbandon);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &abandon);
    // Progress reports are off by default; without this line askToAbandon() is not called.
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    // Without a user name no credentials are given to libcurl, as for a relay that asks for no
    // login.
    if (!m_user.isEmpty()) {
        curl_easy_setopt(handle, CURLOPT_USERNAME, user.constData());
        curl_easy_setopt(handle, CURLOPT_PASSWORD, password.constData());
    }
    const CURLcode result = curl_easy_perform(handle);
    // The error buffer starts out empty and libcurl does not fill it for every failure; then the
    // general text for the result code is used.
    if (result == CURLE_OK)
        return true;
    *error = QStringLiteral("SMTP: %1")
                 .arg(QString::fromUtf8(errorBuffer[0] != '\0' ? errorBuffer
                                                               : curl_easy_strerror(result)));
    return false;
}
