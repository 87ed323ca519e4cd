// The client's main routine with its settings in the folder given as the
// first argument and every question answered Yes. A line on standard input
// closes the main window through its "Close" menu item; the exit code is the
// main routine's.
#include "form_kdmain.h"
#include "mainroutine.h"
#include "messages.h"
#include "unit_commonfn.h"

#include <QAction>
#include <QApplication>
#include <QSocketNotifier>
#include <QTextStream>
#include <unistd.h>

namespace {

class AnswerYes final : public MessagePresenter
{
public:
    void show(const QString &, MessageKind) override {}
    bool askYesNo(const QString &, MessageKind, DefaultAnswer) override { return true; }
};

void closeMainWindow()
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (auto *main = qobject_cast<TFormKDMain *>(window))
            main->findChild<QAction *>(QStringLiteral("MenuItem24"))->trigger();
    }
}

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    if (argc < 2)
        return 2;
    SetSettingsDirectoryForTesting(QString::fromLocal8Bit(argv[1]));
    AnswerYes answers;
    SetMessagePresenterForTesting(&answers);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &input, [&input] {
        input.setEnabled(false);
        closeMainWindow();
    });
    const int exitCode = RunKeldrona();
    SetMessagePresenterForTesting(nullptr);
    return exitCode;
}
