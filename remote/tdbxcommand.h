#pragma once

#include "tdbxparameterlist.h"

#include <QByteArrayView>
#include <QJsonArray>
#include <QList>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

class TDBXConnection;

// A command on a connection: prepared once by type and text (the server answers
// with its parameter list and a handle), then executed as often as needed.
// A command does not keep its connection alive: once the connection is closed,
// using the command is an error.
class TDBXCommand
{
public:
    explicit TDBXCommand(std::weak_ptr<TDBXConnection> connection);
    ~TDBXCommand();
    TDBXCommand(const TDBXCommand &) = delete;
    TDBXCommand &operator=(const TDBXCommand &) = delete;

    QString CommandType() const { return m_commandType; }
    void SetCommandType(const QString &type);
    QString Text() const { return m_text; }
    void SetText(const QString &text);

    void Prepare();
    bool Prepared() const { return m_handle.has_value(); }
    // The parameters in ordinal order; the command must be prepared.
    TDBXParameterList &Parameters();

    // Executes once with the current values of every in and in-out parameter,
    // then takes the server's in-out and result values into the parameters.
    void ExecuteUpdate();
    // ExecuteUpdate in two halves, for executions sent ahead of their
    // replies: Send returns the request's id, Receive takes that reply's
    // values into the parameters. Replies are received in the order sent.
    qint64 Send();
    void Receive(qint64 request);

    // The command frees the object when it next executes or is itself freed.
    template<class T> T *FreeOnExecute(std::unique_ptr<T> object)
    {
        T *observer = object.get();
        m_freeOnExecute.emplace_back(std::move(object));
        return observer;
    }

private:
    std::shared_ptr<TDBXConnection> connection() const;
    void requirePrepared() const;
    void unprepare() noexcept;
    QJsonObject executeRequest() const;
    QJsonArray sentValues() const;
    void takeReturnedValues(QByteArrayView valuesJson);
    QList<QByteArrayView> valueTexts(QByteArrayView valuesJson) const;
    void takeRemainingRows(TDBXValue &table);

    std::weak_ptr<TDBXConnection> m_connection;
    QString m_peer;
    QString m_commandType;
    QString m_text;
    std::optional<qint64> m_handle;
    TDBXParameterList m_parameters;
    std::vector<std::shared_ptr<void>> m_freeOnExecute;
};
