#pragma once

// Registers the dialogs' pictures (account.qrc). A resource file in a static
// library is only linked in when something calls this; safe to call often.
void EnsureAccountIcons();
