#pragma once

#include <QString>

// A sign-up as the user filled it in, the password as typed.
struct NewAccount
{
    QString company;
    QString title;
    QString firstName;
    QString lastName;
    QString email;
    QString password;
    QString mobile;
    QString phone;
    QString addressLine1;
    QString addressLine2;
    QString city;
    QString county;
    QString postCode;
    QString country;
    int userTypeId = 0;
};

// The server's answer to a sign-up.
struct AccountCreation
{
    bool handled = false;
    bool userCreated = false;
    bool existingUser = false;
    int userId = 0;
    QString verificationCode;
};
