#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QObject>

class QSocketNotifier;

// Lets the end-to-end test see the running program as a user sees it: it
// reads one command a line from standard input and answers one JSON line on
// standard output. Only present when KELDRONA_TEST_PROBE=1 is set; it only
// reads the window (names, texts, places, its own pictures) and never acts on
// it: the test clicks and types through the X server like a person.
//   state              every shown window and its named controls
//   grab <n> <file>    saves window n of the last state as the window draws itself
class TestProbe : public QObject
{
    Q_OBJECT

public:
    static constexpr char kEnvironmentVariable[] = "KELDRONA_TEST_PROBE";

    explicit TestProbe(QObject *parent = nullptr);

private:
    void readCommands();
    QJsonObject answer(const QByteArray &command);
    QJsonObject state();
    QJsonObject grab(int windowIndex, const QString &path);

    QSocketNotifier *m_input;
    QByteArray m_pending;
};
