#pragma once

#include "knownwords.h"
#include "strengthestimate.h"

#include <QList>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>

class QLineEdit;
struct TUserLogin;

namespace Ui {
class StrengthMeter;
}

// The bar and verdict under a field where a password is chosen: how long the
// password would take to guess, updated on every change of the field. It
// only informs; it refuses nothing. Words the user has given elsewhere (the
// e-mail, the names, the entry's title and login) count as known words.
class StrengthMeter : public QWidget
{
    Q_OBJECT

public:
    explicit StrengthMeter(QWidget *parent = nullptr);
    ~StrengthMeter() override;

    // The field whose text is judged.
    void watch(QLineEdit *field);
    // Known words that do not change while the meter is shown.
    void setKnownWords(const QStringList &texts);
    // The logged-in user's e-mail and names.
    void setUser(const TUserLogin &user);
    // Fields whose current texts count as known words too.
    void addKnownWordFields(const QList<QLineEdit *> &fields);

    // Nothing while the field is empty.
    std::optional<StrengthEstimate> estimate() const { return m_estimate; }
    QString text() const;

private:
    void refresh();
    void display(const std::optional<StrengthEstimate> &estimate);
    KnownWords knownWords() const;

    std::unique_ptr<Ui::StrengthMeter> ui;
    QPointer<QLineEdit> m_field;
    QStringList m_fixedWords;
    QList<QPointer<QLineEdit>> m_wordFields;
    std::optional<StrengthEstimate> m_estimate;
};
