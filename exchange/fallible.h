#pragma once

#include <QString>
#include <optional>
#include <utility>

// A value, or the message that says to the user why there is none.
template<class T> class Fallible
{
public:
    Fallible(T value)
        : m_value(std::move(value))
    {
    }
    static Fallible failure(QString error) { return Fallible(std::move(error), 0); }

    bool ok() const { return m_value.has_value(); }
    const T &value() const { return *m_value; }
    T &value() { return *m_value; }
    const QString &error() const { return m_error; }

private:
    Fallible(QString error, int)
        : m_error(std::move(error))
    {
    }

    std::optional<T> m_value;
    QString m_error;
};
