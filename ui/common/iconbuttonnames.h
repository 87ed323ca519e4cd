#pragma once

class QWidget;

// The icon buttons inside line edits (clear, show password, suggest) show
// no text, so screen readers would announce them as bare buttons. This gives
// each one of the form's buttons its action's text and tool tip as accessible
// name and description, "Clear" for the clear button. Call it once the
// form's line edits have all their actions.
void NameLineEditButtons(QWidget &form);
