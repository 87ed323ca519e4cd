#pragma once

#include <QString>

// Where the vault server is, as the settings file says: read once per run by
// each of the two connections (the data module's and the monitor's).
struct ServerAddress
{
    QString host;
    QString port; // as written in the file; the connection parses it
    // A PEM file to trust for the server, absolute; empty for none.
    QString certificateFile;
};

// Reads "Server IP", "Server port" and "Server certificate" with their
// defaults (writing a default that is absent). Throws what the settings throw.
ServerAddress ReadServerAddress();
