#include <QApplication>

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    // The main window and the data module are created here once they exist;
    // until then there is nothing to run an event loop for.
    return 0;
}
