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
// defaults (writing a default that is absent). A key that cannot be read, or
// whose default cannot be written, takes its default: the program can still
// reach a server on the default address. The first such error's text goes to
// *problem when one is given.
ServerAddress ReadServerAddress(QString *problem = nullptr);
