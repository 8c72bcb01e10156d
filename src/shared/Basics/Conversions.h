// Text forms shared by the settings files, the protocol and the windows.
#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>

// Four-character type code: first character in the most significant byte.
QString StringForType(uint32_t type);
uint32_t TypeFromString(const QString &text);

// Powers of 1024 with their IEC names: "1023 bytes", "1.5 KiB", "2.0 MiB", "1.0 GiB" (the one size
// convention of the window, the terminal and the settings).
QString StringFromFileSize(double size);

// The same size as the user reads it: the steps of StringFromFileSize, the number in QLocale()'s form
// and the unit in the language of the texts ("1,5 Mo"). For windows and the terminal, never for the log
// or a record.
QString FileSizeText(double size);

// A moment as the user reads it: the short date of QLocale() with the whole year and its short time, in
// local time ("15.03.2022 14:30", "3/15/2022 2:30 PM"); "?" for an invalid one. Never for a record.
class QDateTime;
QString DateTimeText(const QDateTime &moment);

// Dotted IPv4 text, most significant byte first.
QString StringFromIPAddress(uint32_t address);
// Exactly four parts; each part's leading integer is added after a shift of 8 bits, so large parts carry.
uint32_t IPAddressFromString(const QString &text);

// The leading decimal integer of text (leading blanks skipped, optional sign), 0 when there is none.
// Saturates instead of overflowing.
int64_t LeadingInteger(const QString &text);
int64_t LeadingInteger(const char *text, size_t size);
// The leading decimal number of text, 0 when there is none.
double LeadingDouble(const QString &text);

// One plain path component: not empty, not "." or "..", no "/" and no NUL. Names that come from outside
// and are joined to a library path must pass this.
bool IsSinglePathComponent(const QString &name);

// A text from outside as a log line shows it: control characters (line feeds among them, C1 and the
// line and paragraph separators too) as \xNN or \uNNNN, at most maxChars characters with "..." after, so
// that no received text can start a line of its own.
QString PrintableForLog(const QString &text, int maxChars = 64);
