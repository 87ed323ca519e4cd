/*
 * Declares the Qt Test class whose private slots are the dialog tests, grouped by dialog. Qt Test
 * calls the slots in the order declared, and a slot ending in _data supplies the rows for the slot
 * of the same name. The tests share nothing here but m_fixture, through which they reach the
 * server, the recorded messages and the captured calls.
 */
#pragma once

#include "dialogfixture.h"

#include <QObject>
#include <memory>

// Every dialog test runs on a fresh server (init), driving the real widgets.
class TestDialogs : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this once before the first test, and init() and cleanup() around each test,
    // for each data row too.
    void initTestCase();
    void init();
    void cleanup();

    // create account
    void createAccountOpensAsDescribed();
    void createAccountCountryList();
    // The name must stay that of the test plus _data; otherwise Qt Test does not connect the two.
    void createAccountChecksInOrder_data();
    void createAccountChecksInOrder();
    void createAccountSendsTheForm_data();
    void createAccountSendsTheForm();
    void createAccountForAnExistingAddress();
    void createAccountRefusedByTheServer();
    void createAccountWithoutAtSendsNothing();
    void createAccountServerErrorKeepsTheDialog();
    void createAccountCancelAndCloseBox();
    void escapeKeepsTypedFields();

    // verify account
    void verifyAccountOpensAsDescribed();
    void verifyAccountChecksInOrder_data();
    void verifyAccountChecksInOrder();
    void verifyAccountWithMailedCode();
    void verifyAccountWrongCodeUntilVoided();
    void verifyAccountSendsCodeUntrimmed();
    void verifyAccountWithoutAtSendsNothing();

    // reset password
    void resetPasswordOpensAsDescribed();
    void resetPasswordPrefillsLastLogin();
    void resetPasswordRequestsACode();
    void resetPasswordStep2ChecksInOrder_data();
    void resetPasswordStep2ChecksInOrder();
    void resetPasswordWithPastedCode();
    void resetPasswordEmptyCodeStillAsksTheServer();
    void resetPasswordWithoutServerSaysSo();
    void resetPasswordEnterDoesNotMailACode();

    // change password
    void changePasswordOpensAsDescribed();
    void changePasswordChecksInOrder_data();
    void changePasswordChecksInOrder();
    void changePasswordKeepsTheSession();
    void changePasswordWrongExistingPassword();
    void changePasswordWithoutConnection();

    // about
    void aboutShowsNameAndVersion();
    void aboutLinksOpenAndKeepItOpen();

    // password fields
    void passwordFieldsAreMasked_data();
    void passwordFieldsAreMasked();
    void revealLastsOnlyWhileHeld();
    void revealKeyShowsOnlyTheFieldInUse();

    // the window's commands that open the dialogs
    void openersRefuseOffline_data();
    void openersRefuseOffline();
    void changePasswordRefusesLoggedOutOnline();
    void openersShowTheirDialog_data();
    void openersShowTheirDialog();
    void aboutOpensOffline();

    // the whole life of an account, with the server's real hashing
    void accountLifeWithProductionHashing();

private:
    // Test bodies use it without a null check, so it must be set and started before they run.
    std::unique_ptr<DialogFixture> m_fixture;
};
