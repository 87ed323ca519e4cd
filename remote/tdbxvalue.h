#pragma once

#include "compacttable.h"
#include "tdbxreader.h"
#include "wirevalue.h"

#include <QByteArrayView>
#include <QDateTime>
#include <QJsonValue>
#include <QString>
#include <QVariant>
#include <memory>

// The value slot of one command parameter. Each operation works on one kind
// only; using the wrong one is an error naming the parameter, never a silent
// conversion.
class TDBXValue
{
public:
    // label names the parameter in error texts: "Parameter 'Title' of TServerMethodsKD.piEdit".
    TDBXValue(ValueKind kind, QString label);
    ~TDBXValue();

    ValueKind Kind() const { return m_kind; }

    void SetWideString(const QString &value);
    QString GetWideString() const;
    void SetInt32(qint32 value);
    qint32 GetInt32() const;
    void SetBoolean(bool value);
    bool GetBoolean() const;
    void SetAsDateTime(const QDateTime &value);
    void SetJSONValue(const QJsonValue &value);
    void SetNull();

    // A reader over a table value, standing before its first row. With
    // instanceOwner the value keeps the reader and frees it with its next value
    // or with itself; without, the caller takes the reader and must own it.
    TDBXReader *GetDBXReader(bool instanceOwner);

    // The value as it goes on the wire; throws when a value is required but unset.
    QJsonValue ToWire() const;
    // Takes the server's value from its JSON text; throws when it does not fit
    // the kind. True for a table whose rows go on in later parts.
    bool FromWire(QByteArrayView json);
    // Adds the rows of a later part to a table value; throws when they do
    // not fit its columns. The last part gives back the room kept for more.
    void AppendRowsFromWire(QByteArrayView rows, bool last);

private:
    void set(ValueKind kind, const char *operation, QVariant value);
    const QVariant &get(ValueKind kind, const char *operation) const;
    void requireKind(ValueKind kind, const char *operation) const;
    [[noreturn]] void badValue(const QString &error) const;

    ValueKind m_kind;
    QString m_label;
    QVariant m_value;
    std::unique_ptr<TDBXReader> m_ownedReader;
};
