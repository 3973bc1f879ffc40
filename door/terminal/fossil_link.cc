#include "door/terminal/fossil_link.h"

#include <cerrno>
#include <cstdlib>

namespace quelm {
namespace {

void ConsoleLine(Platform& os, const std::string& text) { os.WriteConsole(text + "\n"); }

// Unicode of the code page 437 characters 128 to 255.
const char16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

}  // namespace

std::string Cp437ToUtf8(const std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 2);
  for (char ch : text) {
    uint8_t c = static_cast<uint8_t>(ch);
    if (c < 128) {
      out += ch;
      continue;
    }
    char16_t u = kCp437High[c - 128];
    if (u < 0x800) {
      out += static_cast<char>(0xC0 | (u >> 6));
    } else {
      out += static_cast<char>(0xE0 | (u >> 12));
      out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    }
    out += static_cast<char>(0x80 | (u & 0x3F));
  }
  return out;
}

void CarrierLost(CallerTerminal& t) {
  ConsoleLine(*t.os, "Carrier Lost - Exiting[99]");
  t.os->Exit(99);
  std::abort();  // Exit does not return; the compiler cannot see that through the call
}

void FossilInit(CallerTerminal& t) {
  if (t.LocalMode()) {
    t.os->EnterRawKeyboard();
    return;
  }
  std::string device = t.line_device.empty() ? DefaultLineDevice(t.port) : t.line_device;
  int error = OpenCallerLine(*t.os, device, &t.line);
  if (error != 0) {
    ConsoleLine(*t.os, "");
    ConsoleLine(*t.os, "Fossil not activated, Driver not found!!!");
    t.os->WriteStderr("Cannot open the caller's line " + device + ": " + ErrorText(error) + "\n");
    t.os->Exit(1);
  }
}

uint8_t LineCode(uint16_t speed, uint8_t data_bits, char parity, uint8_t stop_bits) {
  uint8_t code = 0x00;
  switch (speed) {
    case 300: code = 0x40; break;
    case 600: code = 0x60; break;
    case 1200: code = 0x80; break;
    case 2400: code = 0xA0; break;
    case 4800: code = 0xC0; break;
    case 9600: code = 0xE0; break;
    case 59903: code = 0x20; break;  // how the host writes 38400 in 16 bits
    default: code = 0x00; break;     // 19200, and every speed not in the table
  }
  if (data_bits >= 5 && data_bits <= 8) code += static_cast<uint8_t>(data_bits - 5);
  if (parity == 'O' || parity == 'o') code += 0x08;
  if (parity == 'E' || parity == 'e') code += 0x18;
  if (stop_bits == 2) code += 0x04;
  return code;
}

LineSettings DecodeLineCode(uint8_t code) {
  static const int kBaud[8] = {19200, 38400, 300, 600, 1200, 2400, 4800, 9600};
  LineSettings s;
  s.baud = kBaud[code >> 5];
  s.data_bits = 5 + (code & 0x03);
  s.stop_bits = (code & 0x04) ? 2 : 1;
  switch (code & 0x18) {
    case 0x08: s.parity = 'O'; break;
    case 0x18: s.parity = 'E'; break;
    default: s.parity = 'N'; break;
  }
  return s;
}

void SetLine(CallerTerminal& t, uint16_t speed, uint8_t data_bits, char parity, uint8_t stop_bits) {
  if (t.LocalMode() || !t.line) return;
  // The driver gave no result for this call; neither do we.
  t.line->Configure(DecodeLineCode(LineCode(speed, data_bits, parity, stop_bits)));
}

void SetFlowControl(CallerTerminal& t, bool on) {
  if (t.LocalMode() || !t.line) return;
  t.line->SetFlowControl(on);
}

bool LineStatus(CallerTerminal& t, uint8_t selector) {
  if (!t.line) return false;
  LineStatusBytes s = t.line->Status();
  switch (selector) {
    case 1: return (s.modem & 0x10) != 0;
    case 2: return (s.modem & 0x20) != 0;
    case 3: return (s.modem & 0x40) != 0;
    case 4: return (s.modem & 0x80) != 0;
    case 5: return (s.line & 0x01) != 0;
    case 6: return (s.line & 0x20) != 0;
    case 7: return (s.line & 0x80) != 0;
    default: return false;
  }
}

bool CarrierPresent(CallerTerminal& t) {
  if (t.LocalMode()) return true;
  return t.line && t.line->CarrierPresent();
}

bool SendChar(CallerTerminal& t, uint8_t c) {
  if (t.LocalMode()) return true;
  if (!CarrierPresent(t)) CarrierLost(t);
  if (t.line->Send(std::string(1, static_cast<char>(c))) != 0) CarrierLost(t);
  return !LineStatus(t, 7);
}

void SendText(CallerTerminal& t, const std::string& text) {
  if (t.LocalMode() || text.empty()) return;
  // The whole text in one write; the driver's retry on a line error is the
  // kernel's business here, so one pass sends every character.
  if (!CarrierPresent(t)) CarrierLost(t);
  if (t.line->Send(text) != 0) CarrierLost(t);
}

uint8_t ReadCallerKey(CallerTerminal& t) {
  uint8_t key = 0;
  if (t.LocalMode()) {
    t.os->EnterRawKeyboard();
    // The end of the local keyboard is the local caller hanging up.
    if (t.os->ReadKeyboardByte(&key) != 0) CarrierLost(t);
  } else if (CarrierPresent(t)) {
    if (t.line->WaitByte(&key) != 0) key = 0;
  }
  // With the carrier gone the echo ends the run.
  if (SendChar(t, key)) LocalWrite(t, std::string(1, static_cast<char>(key)));
  return key;
}

void LocalWrite(CallerTerminal& t, const std::string& text) {
  if (!t.LocalScreen() || text.empty()) return;
  int error = t.os->WriteStdout(t.os->LocaleIsUtf8() ? Cp437ToUtf8(text) : text);
  if (error == 0) return;
  // In local mode the screen is the caller's terminal: its loss is a hang-up.
  if (t.os->StopRequested() || (t.LocalMode() && error == EIO)) CarrierLost(t);
  t.os->WriteStderr("Input/output error on the local screen: " + ErrorText(error) + " - Exiting [" +
                    std::to_string(error) + "]\n");
  t.os->Exit(error);
}

void LocalWriteLine(CallerTerminal& t, const std::string& text) { LocalWrite(t, text + "\r\n"); }

void SendToCaller(CallerTerminal& t, const MarkupText& text) {
  SendText(t, RenderMarkup(text, CallerDisplayMode(t.display_flags)));
}

void WriteLocal(CallerTerminal& t, const MarkupText& text) { LocalWrite(t, RenderMarkup(text, kAnsiMode)); }

}  // namespace quelm
