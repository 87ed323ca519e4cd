#pragma once

#include <QString>

// Settings file names and defaults: the only local configuration of the client.
namespace Settings {
inline constexpr char kFileName[] = "morvalekd.cpf";

inline constexpr char kSectionRemoteServer[] = "Remote Server";
inline constexpr char kKeyServerIP[] = "Server IP";
inline constexpr char kDefaultServerIP[] = "localhost";
inline constexpr char kKeyServerPort[] = "Server port";
inline constexpr char kDefaultServerPort[] = "45050";
// A PEM file of certificates the client trusts for the server; a relative path
// is taken from the settings file's folder.
inline constexpr char kKeyServerCertificate[] = "Server certificate";
inline constexpr char kDefaultServerCertificate[] = "";

inline constexpr char kSectionUserDetails[] = "User Details";
inline constexpr char kKeyEmail[] = "Email";
inline constexpr char kDefaultEmail[] = "";
inline constexpr char kKeyMinPasswordLength[] = "Min password length";
inline constexpr int kDefaultMinPasswordLength = 8;
// How long a copied password stays on the clipboard; 0 keeps it.
inline constexpr char kKeyClipboardClearSeconds[] = "Clipboard clear seconds";
inline constexpr int kDefaultClipboardClearSeconds = 30;
// Minutes without keyboard or mouse input before the vault locks; 0 never.
inline constexpr char kKeyLockAfterMinutes[] = "Lock after minutes";
inline constexpr int kDefaultLockAfterMinutes = 15;
// "Yes" locks the vault when the window is minimised.
inline constexpr char kKeyLockWhenMinimised[] = "Lock when minimised";
inline constexpr char kDefaultLockWhenMinimised[] = "No";
inline constexpr char kLockWhenMinimisedYes[] = "Yes";

// The main window's place: "left,top,width,height" of its normal (not
// maximised) geometry; empty until the first close.
inline constexpr char kSectionWindow[] = "Window";
inline constexpr char kKeyWindowGeometry[] = "Geometry";
inline constexpr char kDefaultWindowGeometry[] = "";
inline constexpr char kKeyWindowMaximized[] = "Maximized";
inline constexpr int kDefaultWindowMaximized = 0;
} // namespace Settings

// Each call reads the file afresh; a read writes only the default of a missing key,
// a write only a value that differs from the stored one.
// A refused write throws SettingsWriteError; an existing file that cannot be read
// throws std::runtime_error (rewriting it from nothing would lose its content).
QString ReadConfigString(const QString &section, const QString &key, const QString &defaultValue);
int ReadConfigInteger(const QString &section, const QString &key, int defaultValue);
void WriteConfigString(const QString &section, const QString &key, const QString &value);

// The e-mail of the last successful login; empty also when the settings file
// cannot be read or written, so that the user types it rather than being stopped.
QString LastLoginEmail();

// Full path of the settings file: beside the running program where one exists
// or the program's folder lets one be created (a build tree, a portable copy);
// otherwise $XDG_CONFIG_HOME/keldrona/ (an installed program).
QString SettingsFilePath();

// Test seams; an empty folder restores production behaviour. The first fixes
// the settings file's folder, the second stands in for the program's folder.
void SetSettingsDirectoryForTesting(const QString &directory);
void SetProgramDirectoryForTesting(const QString &directory);

// Shell opening lives in shellopen.h: it needs the desktop (Qt Gui), the settings do not.
