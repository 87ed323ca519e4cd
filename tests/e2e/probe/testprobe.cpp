/*
 * Lets a test outside the process look at the running application. Commands arrive as lines on
 * standard input, and each is answered with one line of JSON on standard output. "state" describes
 * the shown windows and their controls with screen positions, so that a test can aim real mouse
 * and key events; "grab" saves one window as a picture. A socket notifier feeds the input into the
 * event loop, so widgets are read on the GUI thread. The probe installs itself at application
 * start, and only when its environment variable is set to "1".
 */
#include "testprobe.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTimeEdit>
#include <QGroupBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QSocketNotifier>
#include <QTableView>
#include <QTextEdit>
#include <QWidget>
#include <cstdio>
#include <functional>
#include <unistd.h>

namespace {

// Keeps an answer to a manageable size: rows beyond the first 500 are left out without notice.
constexpr int kMostGridRows = 500;

// Shown windows in a stable order: the order the application lists them.
QList<QWidget *> shownWindows()
{
    // A position in this list is the window index used in both commands. The list is built anew
    // each time, so an index from "state" fits a later "grab" only while no window has been shown,
    // hidden or minimized in between.
    QList<QWidget *> windows;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && !widget->isMinimized())
            windows.append(widget);
    }
    return windows;
}

QJsonObject placeOf(const QWidget *widget)
{
    // Screen coordinates of the widget's own area; for a window, this leaves out the frame drawn
    // by the window manager.
    const QPoint topLeft = widget->mapToGlobal(QPoint(0, 0));
    return {
        {"x", topLeft.x()}, {"y", topLeft.y()}, {"w", widget->width()}, {"h", widget->height()}};
}

// QMenu and QMenuBar each have an actionGeometry() but share no base class that offers it, so the
// caller passes it in. The rectangle is relative to the owner and is mapped to the screen here.
QJsonArray actionsOf(const QWidget *owner, const QList<QAction *> &actions,
                     const std::function<QRect(QAction *)> &geometry)
{
    QJsonArray items;
    for (QAction *action : actions) {
        if (!action->isVisible() || action->isSeparator())
            continue;
        const QRect rect = geometry(action);
        const QPoint topLeft = owner->mapToGlobal(rect.topLeft());
        // An entry that opens a submenu goes by the submenu's name, since it is the menu that
        // carries the useful name.
        const QString name = action->menu() ? action->menu()->objectName() : action->objectName();
        items.append(QJsonObject{{"name", name},
                                 {"text", action->text()},
                                 {"enabled", action->isEnabled()},
                                 {"x", topLeft.x()},
                                 {"y", topLeft.y()},
                                 {"w", rect.width()},
                                 {"h", rect.height()}});
    }
    return items;
}

QJsonArray gridRows(const QAbstractItemModel *model)
{
    QJsonArray rows;
    for (int row = 0; row < model->rowCount() && row < kMostGridRows; ++row) {
        QJsonArray cells;
        for (int column = 0; column < model->columnCount(); ++column)
            cells.append(model->index(row, column).data(Qt::DisplayRole).toString());
        rows.append(cells);
    }
    return rows;
}

// What a person reads on the control. A masked field tells only its length.
void describeContent(const QWidget *widget, QJsonObject &entry)
{
    if (const auto *edit = qobject_cast<const QLineEdit *>(widget)) {
        // Follows the current echo mode, so a password is reported as text while it is revealed
        // and as masked again afterwards.
        if (edit->echoMode() == QLineEdit::Normal)
            entry["text"] = edit->text();
        else
            entry["masked"] = true;
        entry["length"] = edit->text().size();
        entry["readOnly"] = edit->isReadOnly();
    } else if (const auto *button = qobject_cast<const QAbstractButton *>(widget)) {
        entry["text"] = button->text();
        if (button->isCheckable())
            entry["checked"] = button->isChecked();
    } else if (const auto *label = qobject_cast<const QLabel *>(widget)) {
        entry["text"] = label->text();
    } else if (const auto *combo = qobject_cast<const QComboBox *>(widget)) {
        entry["text"] = combo->currentText();
    } else if (const auto *plain = qobject_cast<const QPlainTextEdit *>(widget)) {
        entry["text"] = plain->toPlainText();
    } else if (const auto *rich = qobject_cast<const QTextEdit *>(widget)) {
        entry["text"] = rich->toPlainText();
    } else if (const auto *dateTime = qobject_cast<const QDateTimeEdit *>(widget)) {
        entry["text"] = dateTime->text();
    } else if (const auto *group = qobject_cast<const QGroupBox *>(widget)) {
        entry["text"] = group->title();
    } else if (const auto *view = qobject_cast<const QAbstractItemView *>(widget)) {
        if (const QAbstractItemModel *model = view->model()) {
            entry["rows"] = gridRows(model);
            const QModelIndex current =
                view->selectionModel() ? view->selectionModel()->currentIndex() : QModelIndex();
            // A view can have a current row that is not selected, so both are required; -1 stands
            // for no selection.
            const bool selected =
                current.isValid() && view->selectionModel()->isRowSelected(current.row());
            entry["selectedRow"] = selected ? current.row() : -1;
        }
        if (const auto *table = qobject_cast<const QTableView *>(widget)) {
            // With rowHeight this lets a test work out where a row lies: in an unscrolled table
            // with rows of 24 pixels, row 3 starts 72 pixels below viewportY.
            const QPoint origin = table->viewport()->mapToGlobal(QPoint(0, 0));
            entry["viewportX"] = origin.x();
            entry["viewportY"] = origin.y();
            entry["rowHeight"] = table->verticalHeader()->defaultSectionSize();
        }
    }
}

bool isReported(const QWidget *widget)
{
    const QString name = widget->objectName();
    // Names starting with "qt_" belong to Qt's own inner widgets: "qt_scrollarea_viewport" is
    // dropped, for instance, while "qt_msgbox_label" is let through below.
    if (!name.isEmpty() && !name.startsWith(QStringLiteral("qt_")))
        return true;
    // The buttons and text of message boxes carry no names of ours.
    return name == QStringLiteral("qt_msgbox_label") ||
           qobject_cast<const QAbstractButton *>(widget);
}

QJsonArray controlsOf(QWidget *window, int windowIndex)
{
    QJsonArray controls;
    for (QWidget *widget : window->findChildren<QWidget *>()) {
        // A dialog owned by the window is a window of its own.
        if (widget->window() != window || !widget->isVisible() || !isReported(widget))
            continue;
        QJsonObject entry = placeOf(widget);
        // Controls of all windows end up in one flat list, so each entry has to say which window
        // it belongs to.
        entry["window"] = windowIndex;
        entry["name"] = widget->objectName();
        entry["class"] = QString::fromLatin1(widget->metaObject()->className());
        entry["enabled"] = widget->isEnabled();
        entry["focus"] = widget->hasFocus();
        entry["accessibleName"] = widget->accessibleName();
        describeContent(widget, entry);
        // The entries of a menu bar are actions and not child widgets, so the loop would not meet
        // them otherwise.
        if (const auto *menuBar = qobject_cast<const QMenuBar *>(widget))
            entry["items"] = actionsOf(menuBar, menuBar->actions(), [menuBar](QAction *action) {
                return menuBar->actionGeometry(action);
            });
        controls.append(entry);
    }
    return controls;
}

} // namespace

TestProbe::TestProbe(QObject *parent)
    : QObject(parent)
    , m_input(new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this))
{
    // Activation comes through the event loop, so commands are also answered while a modal dialog
    // runs its own loop.
    connect(m_input, &QSocketNotifier::activated, this, &TestProbe::readCommands);
}

void TestProbe::readCommands()
{
    char buffer[4096];
    const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (count <= 0) {
        // The test went away: nothing more will come.
        m_input->setEnabled(false);
        return;
    }
    // A read can end in the middle of a command or bring several. After "sta" and then "te\ngrab",
    // the loop answers "state" and keeps "grab" until its line end arrives.
    m_pending.append(buffer, count);
    qsizetype end;
    while ((end = m_pending.indexOf('\n')) >= 0) {
        const QByteArray command = m_pending.left(end).trimmed();
        m_pending.remove(0, end + 1);
        // Compact output contains no line breaks, which the reader relies on to find the end of an
        // answer.
        const QByteArray line = QJsonDocument(answer(command)).toJson(QJsonDocument::Compact);
        std::fprintf(stdout, "%s\n", line.constData());
        // Standard output into a pipe is buffered in blocks; without the flush, the answer would
        // sit here while the test waits for it.
        std::fflush(stdout);
    }
}

QJsonObject TestProbe::answer(const QByteArray &command)
{
    const QList<QByteArray> words = command.split(' ');
    if (words.value(0) == "state")
        return state();
    if (words.value(0) == "grab" && words.size() == 3)
        return grab(words[1].toInt(), QString::fromUtf8(words[2]));
    // Unknown commands get an answer too, so the asking side need not wait for its timeout.
    return {{"probe", "error"}, {"error", "unknown command: " + QString::fromUtf8(command)}};
}

QJsonObject TestProbe::state()
{
    QJsonArray windows;
    QJsonArray controls;
    const QList<QWidget *> shown = shownWindows();
    for (int index = 0; index < shown.size(); ++index) {
        QWidget *window = shown[index];
        QJsonObject entry = placeOf(window);
        entry["class"] = QString::fromLatin1(window->metaObject()->className());
        entry["name"] = window->objectName();
        entry["title"] = window->windowTitle();
        entry["active"] = window->isActiveWindow();
        entry["modal"] = window->isModal();
        if (const auto *box = qobject_cast<const QMessageBox *>(window))
            entry["text"] = box->text();
        if (const auto *menu = qobject_cast<const QMenu *>(window))
            entry["items"] = actionsOf(menu, menu->actions(), [menu](QAction *action) {
                return menu->actionGeometry(action);
            });
        windows.append(entry);
        for (const QJsonValue &control : controlsOf(window, index))
            controls.append(control);
    }
    // No focus widget is normal, for example while another application is active; the name is then
    // empty.
    const QWidget *focus = QApplication::focusWidget();
    return {{"probe", "state"},
            {"windows", windows},
            {"controls", controls},
            {"focus", focus ? focus->objectName() : QString()}};
}

QJsonObject TestProbe::grab(int windowIndex, const QString &path)
{
    const QList<QWidget *> shown = shownWindows();
    // Also catches an index that has gone stale because windows closed since the last "state".
    if (windowIndex < 0 || windowIndex >= shown.size())
        return {{"probe", "error"}, {"error", QStringLiteral("no window %1").arg(windowIndex)}};
    QWidget *window = shown[windowIndex];
    // The widget draws itself into the picture, so windows lying over it do not appear. The format
    // is given outright and does not depend on the file's extension.
    if (!window->grab().save(path, "PNG"))
        return {{"probe", "error"}, {"error", "cannot save " + path}};
    QJsonObject entry = placeOf(window);
    entry["probe"] = QStringLiteral("grab");
    entry["path"] = path;
    return entry;
}

namespace {

void installTestProbe()
{
    // Any value but "1" leaves the application without a probe. The application object is the
    // parent and so deletes the probe.
    if (qEnvironmentVariable(TestProbe::kEnvironmentVariable) == QStringLiteral("1"))
        new TestProbe(QCoreApplication::instance());
}

} // namespace

// Qt calls the function while the application object is being constructed, so the instance already
// exists and main() needs no code for the probe.
Q_COREAPP_STARTUP_FUNCTION(installTestProbe)
