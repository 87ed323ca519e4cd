#pragma once

#include <QStringList>

// The English names of the countries and territories offered at sign-up, in
// alphabetical order (written without accents, so they sort the same for
// everyone).
QStringList CountryNames();

// The country chosen when the sign-up form opens.
inline constexpr char kDefaultCountry[] = "United Kingdom";
