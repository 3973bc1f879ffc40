// The caller's line: the serial driver's services on the operating system's
// side (open, line settings, carrier, keys in, text out). A line is a terminal device (a serial port, or a
// pseudo-terminal in tests) or the program's own standard input and output
// (a door started on a connection by a telnet or ssh server).
//
// On the standard streams a telnet client's Enter (CR LF, CR NUL) is one CR,
// and an LF alone counts as a CR. On a socket (a door started on the
// caller's connection) the line speaks telnet: it opens with IAC WILL ECHO
// and IAC WILL SGA, so a telnet client leaves the echo to the door and sends
// each key as it is typed; it answers option requests as RFC 1143 says
// (every option but these two refused, no answer to an answer); the caller's
// commands (IAC sequences) are dropped from what it reads, and a byte 255
// sent is doubled. On the way out it shuts the socket down in order, so the
// caller gets the last screen and an ordinary end of the connection, never a
// reset.
//
// The carrier is the CD line on a terminal with modem control; on anything
// else it is "no hang-up seen yet": poll reports no hang-up, reads have not
// ended, writes have not failed. A stop signal (SIGHUP, SIGTERM, SIGINT, see
// Platform::CatchStopSignals) counts as a lost carrier too.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/platform.h"

struct termios;

namespace quelm {

// Line parameters in plain numbers. Speeds outside the table of the serial
// driver have been mapped by the caller already.
struct LineSettings {
  int baud = 19200;     // 300, 600, 1200, 2400, 4800, 9600, 19200 or 38400
  int data_bits = 8;    // 5..8
  char parity = 'N';    // 'N', 'O' or 'E'
  int stop_bits = 1;    // 1 or 2
};

// The two status bytes of the serial driver's status request.
struct LineStatusBytes {
  uint8_t modem = 0;  // bit 4 CTS, bit 5 DSR, bit 6 RI, bit 7 carrier detect
  uint8_t line = 0;   // bit 0 data waiting, bit 5 room to send, bit 7 error
};

// Result of WaitByte besides 0 (a byte came) and EINTR (a stop signal).
inline constexpr int kLineHungUp = -1;

class CallerLine {
 public:
  virtual ~CallerLine() = default;

  // On a terminal: raw mode with the settings. On a socket or pipe: nothing.
  virtual int Configure(const LineSettings& settings) = 0;
  // On a terminal: RTS/CTS and XON/XOFF on or off. Otherwise nothing.
  virtual int SetFlowControl(bool on) = 0;
  virtual bool CarrierPresent() = 0;
  virtual LineStatusBytes Status() = 0;
  // Sends every byte, in as few writes as the device takes (255 doubled on a
  // socket). 0, or the error number; a hang-up also clears the carrier.
  virtual int Send(const std::string& bytes) = 0;
  // Waits for the caller's next byte (after the rules above), watching the
  // carrier while it waits, at most timeout_ms (-1: no limit).
  // 0 and the byte; kLineHungUp when the carrier goes; EINTR on a stop
  // signal; kWaitTimedOut when the time ran out.
  virtual int WaitByte(uint8_t* byte, int timeout_ms) = 0;
  int WaitByte(uint8_t* byte) { return WaitByte(byte, -1); }
  // write(2) calls made so far; for the benchmark and the tests.
  virtual long WriteCalls() const = 0;
};

// Raw mode with the settings, on top of the terminal settings t; the line's
// Configure uses it. (A pseudo-terminal keeps 8 data bits and no parity
// whatever it is given, so the tests check these bits here.)
void ApplyLineSettings(const LineSettings& settings, struct termios* t);

// The device of port n when the configuration names none: /dev/ttyS followed
// by n.
std::string DefaultLineDevice(int port);

// The device name that stands for the standard input and output.
inline constexpr const char* kStdioLine = "stdio";

// Standard error is the same file, terminal or socket as standard input or
// output: with the line on the standard streams, it is the caller's line.
bool StandardErrorIsStandardStreams();

// Opens a line: a device path, or kStdioLine. A device opens for reading and
// writing without becoming the controlling terminal; kStdioLine is standard
// input and output (where the console goes then is the program's seam's
// business). The terminal settings found at the open are restored, or the
// socket shut down in order, when the line is destroyed and on the way out
// (Platform::AtExit).
// 0, or the error number.
int OpenCallerLine(Platform& os, const std::string& device, std::unique_ptr<CallerLine>* line);

}  // namespace quelm
