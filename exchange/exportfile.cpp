#include "exportfile.h"

#include "encryptedexport.h"
#include "exportwriter.h"
#include "privatefile.h"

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
    const Fallible<QByteArray> sealed =
        EncryptedExport::seal(ExportWriter::keldronaCsv(entries), passphrase);
    if (!sealed.ok())
        return sealed.error();
    return PrivateFile::write(path, sealed.value());
}
