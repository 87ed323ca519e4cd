/*
 * Builds the bytes of the chosen format and hands them to PrivateFile; the encrypted format leaves
 * the switch to be sealed first.
 */
#include "exportfile.h"

#include "encryptedexport.h"
#include "exportwriter.h"
#include "privatefile.h"

const char kNoPassphraseMessage[] = "Please enter a passphrase for the file.";

std::optional<QString> ExportFile::write(const QString &path, ExportFormat format,
                                         const QList<ExchangeEntry> &entries,
                                         const QString &passphrase)
{
    switch (format) {
    case ExportFormat::KeldronaCsv:
        return PrivateFile::write(path, ExportWriter::keldronaCsv(entries));
    case ExportFormat::BitwardenCsv:
        return PrivateFile::write(path, ExportWriter::bitwardenCsv(entries));
    case ExportFormat::Encrypted:
        break;
    }
    // Refused before a key is derived and before PrivateFile is called.
    if (passphrase.isEmpty())
        return QString::fromLatin1(kNoPassphraseMessage);
    // The sealed content is the same CSV that KeldronaCsv writes in the open.
    const Fallible<QByteArray> sealed =
        EncryptedExport::seal(ExportWriter::keldronaCsv(entries), passphrase);
    if (!sealed.ok())
        return sealed.error();
    return PrivateFile::write(path, sealed.value());
}
