#pragma once

#include "commandrunner.h"
#include "entrydraft.h"

#include <QDateTime>
#include <QDialog>
#include <QString>
#include <memory>

namespace Ui {
class TformpiEntry;
}

class TdmDatabase;

// The dialog in which one password entry is created, edited or viewed. The
// caller makes it for one command, prepares it with exactly one Init call,
// runs it modally and reloads the list when it ends with 1 (saved). Cancel
// (captioned "Close" when viewing) ends it with 2; the close box and Escape
// end it with QDialog::Rejected, never 1. Saving checks the fields, then sends
// the entry itself; whatever fails, the dialog stays open with everything
// typed.
class TformpiEntry : public QDialog
{
    Q_OBJECT

public:
    static constexpr int kSaved = 1;
    static constexpr int kCancelled = 2;

    TformpiEntry(TdmDatabase &database, QWidget *owner);
    ~TformpiEntry() override;

    void InitNewEntry();
    // PW is the stored (scrambled) password; Fav ticks the box only when exactly "Yes".
    void InitEditEntry(int piID, const QDateTime &eDate, const QString &grp, const QString &AT,
                       const QString &LN, const QString &PW, const QString &url,
                       const QString &note, const QString &Fav);
    void InitViewEntry(int piID, const QDateTime &eDate, const QString &grp, const QString &AT,
                       const QString &LN, const QString &PW, const QString &url,
                       const QString &note, const QString &Fav);
    // Prepares the dialog as it was when the draft was taken.
    void InitFromDraft(const EntryDraft &draft);

    // True when a field differs from what the dialog was prepared with.
    bool HasUnsavedChanges() const { return fieldValues() != m_preparedValues; }
    EntryDraft Draft() const;

    // True once the server has answered a Save with a refusal; an edited
    // entry is then probably gone (deleted elsewhere).
    bool ServerRefusedSave() const { return m_serverRefusedSave; }
    // True once the server has said that the session ended elsewhere; the
    // dialog has told the user and kept everything typed.
    bool SessionEnded() const { return m_commands.sessionEnded(); }

    // True when Save creates an entry, false when it changes the one in Item ID.
    bool newEntry = false;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void FormCreate();
    void bSaveClick();
    void bCancelClick();
    void EditButton1Click();
    bool SaveEntry();
    QString SuggestPassword() const;

    void fillFromRow(int piID, const QDateTime &eDate, const QString &grp, const QString &AT,
                     const QString &LN, const QString &PW, const QString &url, const QString &note,
                     const QString &Fav);
    void setNote(const QString &note);
    void setTitleForMode();
    QString noteToSend() const;
    int groupIdToSend();
    // Everything the user can change, to tell whether anything was.
    QStringList fieldValues() const;

    TdmDatabase &m_database;
    std::unique_ptr<Ui::TformpiEntry> ui;
    CommandRunner m_commands;
    QAction *EditButton1 = nullptr;
    int minPassLength = 0;
    // The note as it came, sent back unchanged unless the user edits it.
    QString m_originalNote;
    QStringList m_preparedValues;
    bool m_serverRefusedSave = false;
};
