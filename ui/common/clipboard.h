#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <optional>

class QLineEdit;

// Puts the copy commands' texts on the system clipboard, as plain text,
// passing each through an edit field: the text is put into it, selected,
// copied and the field emptied again.
//
// A copied password is marked with the hint that tells clipboard histories
// and managers to skip it, and is taken off the clipboard after a while, at
// logout and at exit; but only while the clipboard still holds it, so that
// whatever was copied since stays.
class ClipboardCopier : public QObject
{
    Q_OBJECT

public:
    static constexpr char kSecretHintFormat[] = "x-kde-passwordManagerHint";
    static constexpr char kSecretHint[] = "secret";

    explicit ClipboardCopier(QObject *parent = nullptr);
    ~ClipboardCopier() override;

    void copyText(QLineEdit &via, const QString &text);
    // Cleared after clearAfterSeconds; 0 keeps it on the clipboard.
    void copySecret(QLineEdit &via, const QString &text, int clearAfterSeconds);
    // Takes the copied password off the clipboard now, if it is still there.
    void clearSecret();

private:
    void put(QLineEdit &via, const QString &text, bool secret);

    // The password this copier last put on the clipboard, until it is cleared.
    std::optional<QString> m_secret;
    QTimer m_clearTimer{this}; // a child, so that tests can wait for it
};
