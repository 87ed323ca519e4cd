#pragma once

#include <QDateTime>
#include <QString>

// What an account holder gives when signing up.
struct AccountDetails
{
    QString company;
    QString title;
    QString firstName;
    QString lastName;
    QString email;
    QString mobile;
    QString phone;
    QString addressLine1;
    QString addressLine2;
    QString city;
    QString county;
    QString postCode;
    QString country;
    int userTypeId = 1;
};

struct UserRecord
{
    int id = 0;
    QString email;
    QString credentialHash;
    QString firstName;
    QString lastName;
    QString phone;
    bool verified = false;
    bool active = false;
};

enum class CodePurpose { Verify, Reset };

// A live code with one attempt already taken for the caller.
struct CodeAttempt
{
    QString codeHash;
    int attemptsLeft = 0;
};

// The fields of a password entry that the owner writes.
struct ItemFields
{
    int groupId = 100;
    QString title;
    QString loginAccount;
    QString loginPass; // scrambled by the client, stored exactly as sent
    QString webUrl;
    QString note;
    QDateTime entryDate;
    bool favourite = false;
};

// A message waiting in the mail queue. The body is sealed in the database.
struct QueuedMail
{
    qint64 id = 0;
    QString to;
    QString subject;
    QString body;
    qint64 expiresAt = 0; // dropped undelivered after this
    int attempts = 0;     // failed deliveries so far
    QString codeHash;     // the code it carries; dropped once that code is gone
};

// The login throttle's count for one account and client address.
struct LoginPairRecord
{
    int failures = 0;
    qint64 lastFailureMs = 0;
    qint64 heldUntilMs = 0;    // no try from the address on the account before this
    qint64 lastSuccessMs = -1; // -1: never logged in from there
};

// Failures an account has taken from all addresses, as milliseconds of
// refill still owed at updatedMs; 0 owes nothing.
struct LoginAccountRecord
{
    qint64 spentMs = 0;
    qint64 updatedMs = 0;
};

struct LoginCounts
{
    LoginPairRecord pair;
    LoginAccountRecord account;
};
