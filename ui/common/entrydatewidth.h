#pragma once

class QFontMetrics;

// The width of the widest entry date the user's locale writes (two-digit
// day, month and hour, a day-period mark where the locale has one), so that
// a column or label sized by it never cuts a date off.
int WidestEntryDateAdvance(const QFontMetrics &metrics);
