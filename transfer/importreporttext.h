#pragma once

#include "importreport.h"

#include <QString>

// An import's report in words, the same in the window and the terminal.
class ImportReportText
{
public:
    // How the run ended and how many rows went which way.
    static QString summary(const ImportReport &report);
    // The rows' titles under each heading that has any, one per line.
    static QString details(const ImportReport &report);
};
