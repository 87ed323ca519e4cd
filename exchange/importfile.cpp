/*
 * Holds a chosen file's bytes and turns them into CSV records, opening the encrypted form first
 * when needed. An error from reading or opening is passed on with its message unchanged.
 */
#include "importfile.h"

#include "csvreader.h"
#include "encryptedexport.h"
#include "privatefile.h"

ImportFile::ImportFile(QByteArray bytes)
    : m_bytes(std::move(bytes))
{
}

Fallible<ImportFile> ImportFile::read(const QString &path)
{
    Fallible<QByteArray> bytes = PrivateFile::read(path, PrivateFile::kImportLimit);
    if (!bytes.ok())
        return Fallible<ImportFile>::failure(bytes.error());
    return ImportFile(std::move(bytes.value()));
}

bool ImportFile::needsPassphrase() const
{
    // Judged from the content, so the file's name plays no part.
    return EncryptedExport::looksSealed(m_bytes);
}

Fallible<CsvDocument> ImportFile::document(const QString &passphrase) const
{
    if (!needsPassphrase())
        return CsvReader::read(m_bytes);
    // A failed opening returns before CsvReader sees any bytes.
    const Fallible<QByteArray> content = EncryptedExport::open(m_bytes, passphrase);
    if (!content.ok())
        return Fallible<CsvDocument>::failure(content.error());
    return CsvReader::read(content.value());
}
