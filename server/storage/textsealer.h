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
};
