#pragma once

// The program: names the application, makes the one data module and then the
// main window, and runs the event loop until the window closes. Needs the
// QApplication to exist. Returns the event loop's exit code.
int RunKeldrona();
