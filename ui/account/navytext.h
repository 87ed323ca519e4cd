#pragma once

class QWidget;

// Colours widget's text navy, as the forms ask; on a dark palette navy would
// not be legible, so a light blue of the same hue is taken there.
void SetNavyText(QWidget &widget, bool bold = false);
