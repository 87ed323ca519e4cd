#pragma once

class QWidget;

// The main window's size and position, kept in the settings file's "Window"
// section. The first start, or a stored place that is on no screen any more,
// gives the window's own size centred on the primary screen.
void RestoreWindowPlacement(QWidget &window);
// Throws what the settings throw when the file cannot be written.
void SaveWindowPlacement(const QWidget &window);
