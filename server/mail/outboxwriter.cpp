/*
 * Writes each mail as a file of its own: prepare() makes sure of the folder, then write() renders
 * the message under a new name and returns the full path.
 */
#include "outboxwriter.h"

#include <QAtomicInteger>
#include <QDateTime>
#include <QDir>
#include <QSaveFile>
#include <sodium.h>

OutboxWriter::OutboxWriter(QString folder)
    : m_folder(std::move(folder))
{
}

bool OutboxWriter::prepare(QString *error)
{
    if (QDir().mkpath(m_folder) && QFileInfo(m_folder).isWritable())
        return true;
    *error = QStringLiteral("cannot use outbox folder %1").arg(m_folder);
    return false;
}

QString OutboxWriter::write(const MailMessage &message, QString *error) const
{
    // One counter for all writers in the process, and atomic, so two writes in the same
    // millisecond still get different numbers; 42 becomes 000042.
    static QAtomicInteger<quint32> sequence;
    // Names sort by time of writing; the random part keeps two servers on
    // one folder apart.
    const QString name = QStringLiteral("%1-%2-%3.eml")
                             .arg(QDateTime::currentDateTimeUtc().toString("yyyyMMdd-HHmmss-zzz"))
                             .arg(sequence.fetchAndAddRelaxed(1) % 1000000, 6, 10, QLatin1Char('0'))
                             .arg(randombytes_uniform(0xffffff), 6, 16, QLatin1Char('0'));
    const QString path = QDir(m_folder).absoluteFilePath(name);
    // QSaveFile writes to a temporary file and renames it in commit(), so a reader of the folder
    // finds no half-written mail under the final name.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(message.render()) < 0 || !file.commit()) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return {};
    }
    return path;
}
