// The names of the port's channels: the DOS device names, the Linux paths
// they stand for (the KGRS entry of the name or of its alias, else the
// platform's default path; a KGRS value beginning with '|' names a command
// that takes the bytes instead), and the numbered output file names (at most
// five characters of the base name, 001 to 999, the extension).
#pragma once
#include <cstddef>

// DOS devices by the definition's number: 0 PRN, 1..3 LPT1..3, 4 COM1, 5 COM2, 6 AUX.
inline constexpr int PORTNAME_DEVICES = 7;
inline constexpr const char *PORTNAME_DEVICE[PORTNAME_DEVICES] = {
    "PRN", "LPT1", "LPT2", "LPT3", "COM1", "COM2", "AUX",
};

inline constexpr int PORTNAME_PATH_SIZE = 260;   // a path or command, NUL included
inline constexpr int PORTNAME_KEY_SIZE = 12;     // a KGRS key ("LPT3"), NUL included

// What a DOS channel stands for. Only the user's own KGRS value can make it
// a command: nothing of a metafile or a device definition reaches it.
struct PortPath {
    char path[PORTNAME_PATH_SIZE];   // the Linux path, or the command after the '|'
    char key[PORTNAME_KEY_SIZE];     // the KGRS entry it came from, "" = the platform default
    bool command;                    // the entry's value began with '|': path is a shell command
};

// The DOS name of BIOS printer n ("LPT1" for 0) or serial port n ("COM1" for 0).
struct PortChannelName {
    char text[16];   // a prefix of three letters and any int
};
PortChannelName portname_printer_channel(int n);
PortChannelName portname_serial_channel(int n);

// What BIOS printer n stands for (0 = LPT1, also called PRN).
void portname_printer_path(int n, PortPath *out);
// What serial port n stands for (0 = COM1, also called AUX).
void portname_serial_path(int n, PortPath *out);
// What DOS device d (0 .. PORTNAME_DEVICES - 1) stands for: its own KGRS
// entry, then its alias's (PRN and LPT1 are one device, AUX and COM1 another).
void portname_device_path(int d, PortPath *out);

// What the KGRS entry of a DOS channel name (PORTNAME_DEVICE) is: absent or
// usable (a path, or a command after '|'), without a value ("PRN",
// "PRN IS"), or neither a path nor a command (a '|' after its start, as in
// "PRN IS|cat"). *value gets the entry's value, null when it is absent.
enum class PortnameEntry : unsigned char { Usable, NoValue, NotPathOrCommand };
PortnameEntry portname_entry(const char *key, const char **value);

// The numbered name of a configured file name into out (size bytes): its
// directory part, at most 5 characters of the base name before its last dot
// ('\' and '/' both end a directory), "000" and the extension. Returns the
// offset of the three digits, or -1 when the name does not fit. With
// extension (without its dot) the name ends in that extension instead of the
// configured one, in lower case when the configured base name has small
// letters and no capitals, else in capitals; a configured extension that
// differs from it only in case stays as it is.
int portname_pattern(char *out, size_t size, const char *configured, const char *extension = nullptr);
// Writes number n (1 .. 999) as three digits at digits.
void portname_number(char *digits, int n);
