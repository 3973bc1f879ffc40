// The caller's line as the door drives it through the serial driver's
// services, and the local screen. A lost carrier ends the run: console line
// "Carrier Lost - Exiting[99]", exit code 99. So do the stop signals (SIGHUP,
// SIGTERM, SIGINT) and, in local mode, the end of the local keyboard.
#pragma once

#include <cstdint>
#include <string>

#include "door/terminal/caller_terminal.h"
#include "door/terminal/markup.h"

namespace quelm {

// Opens the line of the port. A line that cannot be opened ends the program
// with exit code 1 after "Fossil not activated, Driver not found!!!". In local
// mode it only puts the local keyboard into raw mode (while it is a terminal).
void FossilInit(CallerTerminal& t);

// The driver's line code: speed bits, data bits, parity and stop bits.
// 2400 8N1 gives A3 hexadecimal; speeds outside the table give the 19200 code.
uint8_t LineCode(uint16_t speed, uint8_t data_bits, char parity, uint8_t stop_bits);
// What a line code sets on the line.
LineSettings DecodeLineCode(uint8_t code);

// Nothing in local mode. The speed 59903 stands for 38400 bit/s.
void SetLine(CallerTerminal& t, uint16_t speed, uint8_t data_bits, char parity, uint8_t stop_bits);
void SetFlowControl(CallerTerminal& t, bool on);

// One bit of the driver's status (selector 1 to 7; others give false). The
// door uses 4 (carrier) and 7 (line error). With no line open, all false.
bool LineStatus(CallerTerminal& t, uint8_t selector);
// True in local mode.
bool CarrierPresent(CallerTerminal& t);

// True when the character counts as sent; nothing is sent in local mode.
bool SendChar(CallerTerminal& t, uint8_t c);
// Sends the whole text in one go.
void SendText(CallerTerminal& t, const std::string& text);

// Waits for the caller's next key (the local keyboard in local mode) and
// echoes it to the caller and to the local screen. A carrier lost before or
// during the wait ends the run; so does a wait longer than idle_minutes,
// through on_idle.
uint8_t ReadCallerKey(CallerTerminal& t);

// The local screen: standard output, characters 128 to 255 as code page 437
// in UTF-8 on a UTF-8 locale. Not drawn while the line is the standard streams.
void LocalWrite(CallerTerminal& t, const std::string& text);
// The bytes LocalWrite writes for a text of the door's own (ANSI sequences
// and code page 437).
std::string LocalScreenBytes(CallerTerminal& t, const std::string& ansi);
// The bytes for a text from outside (a caller's key, the host record): its
// control characters shown as glyphs or "?", never obeyed.
std::string LocalScreenBytesOfOutsideText(CallerTerminal& t, const std::string& text);
// Writes bytes made by the two above.
void WriteLocalScreen(CallerTerminal& t, const std::string& bytes);
void LocalWriteLine(CallerTerminal& t, const std::string& text);

// The door's two outputs of a screen: rendered for the caller and sent, and
// rendered as ANSI and written locally.
void SendToCaller(CallerTerminal& t, const MarkupText& text);
void WriteLocal(CallerTerminal& t, const MarkupText& text);

[[noreturn]] void CarrierLost(CallerTerminal& t);

}  // namespace quelm
