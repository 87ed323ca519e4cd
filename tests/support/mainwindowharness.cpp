/*
 * Drives one main window at a time with simulated keys and clicks. useDatabase() comes before
 * make(), which replaces any earlier window; show() makes one when needed, while waitOnline(),
 * typeLogin() and login() need one to exist.
 */
#include "mainwindowharness.h"

#include "dm_database.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

MainWindowHarness::~MainWindowHarness()
{
    reset();
}

void MainWindowHarness::make()
{
    // The old window goes first, so that two never share the data module.
    reset();
    if (!m_database)
        qFatal("the window harness has no data module");
    m_window = std::make_unique<TFormKDMain>(*m_database);
}

void MainWindowHarness::show()
{
    if (!m_window)
        make();
    m_window->show();
}

bool MainWindowHarness::waitOnline(int timeoutMs) const
{
    // qWaitFor() keeps processing events, without which the window could not learn that the server
    // is online.
    return QTest::qWaitFor([this] { return m_window->IsOnline(); }, timeoutMs);
}

void MainWindowHarness::typeLogin(const QString &email, const QString &password)
{
    auto *emailField = child<QLineEdit>("eLoginEmail");
    emailField->clear();
    QTest::keyClicks(emailField, email);
    auto *passwordField = child<QLineEdit>("eLoginPass");
    passwordField->clear();
    QTest::keyClicks(passwordField, password);
}

void MainWindowHarness::login(const QString &email, const QString &password)
{
    typeLogin(email, password);
    QTest::mouseClick(child<QPushButton>("bLogin"), Qt::LeftButton);
}

bool MainWindowHarness::showLoggedIn(const QString &email, const QString &password)
{
    show();
    if (!waitOnline())
        return false;
    login(email, password);
    // Checked straight after the click without waiting, so the login must be finished when the
    // click returns.
    return m_database->ud.LoggedIn && child<QWidget>("pMain")->isVisible();
}

void MainWindowHarness::reset()
{
    if (!m_window)
        return;
    // Leave without the exit question.
    m_window->setAttribute(Qt::WA_DeleteOnClose, false);
    m_window.reset();
}
