#pragma once

#include "fieldcipher.h"

#include <QString>
#include <optional>

// How the store turns texts into their stored form and back, each bound to
// where it is stored.
class TextSealer
{
public:
    virtual ~TextSealer() = default;
    virtual QString seal(const FieldBinding &binding, const QString &plain) const = 0;
    // Nothing, with the reason, when the stored form does not open.
    virtual std::optional<QString> open(const FieldBinding &binding, const QString &stored,
                                        QString *reason) const = 0;
    // As open(), for a stored form read as UTF-8 bytes: appends the text's
    // UTF-8 bytes to `plain`, which has room for stored.size() more bytes.
    // False, with the reason and `plain` unchanged, when it does not open.
    virtual bool openInto(const FieldBinding &binding, QByteArrayView stored, QByteArray &plain,
                          QString *reason) const = 0;
};
