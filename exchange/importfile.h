#pragma once

#include "csvdocument.h"
#include "fallible.h"

#include <QByteArray>
#include <QString>

// A file chosen for import, read whole: either CSV or our encrypted export,
// which needs its passphrase before it gives its records.
class ImportFile
{
public:
    static Fallible<ImportFile> read(const QString &path);

    bool needsPassphrase() const;
    // The file's records; the passphrase is used only when one is needed.
    Fallible<CsvDocument> document(const QString &passphrase = {}) const;

private:
    explicit ImportFile(QByteArray bytes);

    QByteArray m_bytes;
};
