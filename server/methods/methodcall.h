#pragma once

#include "methodcatalogue.h"

#include <QDateTime>
#include <QString>
#include <QVariantList>

// One execution of a remote method: the values by ordinal (as sent for in
// and in-out parameters, empty for the result until the method sets it),
// who called, and what goes back besides the values.
struct MethodCall
{
    const MethodSpec *method = nullptr;
    QVariantList values;
    QString session;   // the token the caller sent, if any
    QString peer;      // the caller's address
    QString peerGroup; // what per-address limits count it as: an IPv6 address's /64

    QString error;      // set: the call is answered with this error
    QString errorCode;  // the error's code, if it has one
    QString newSession; // set: a session token to hand to the caller

    QString text(const char *name) const;
    int integer(const char *name) const;
    bool boolean(const char *name) const;
    QDateTime dateTime(const char *name) const;
    void set(const char *name, const QVariant &value);
    void setResult(const QVariant &value);

private:
    qsizetype ordinal(const char *name) const;
};
