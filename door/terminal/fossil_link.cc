#include "door/terminal/fossil_link.h"

#include <algorithm>
#include <climits>
#include <utility>

#include "platform/screen/cp437.h"

namespace quelm {
namespace {

void ConsoleLine(Platform& os, const std::string& text) { os.WriteConsole(text + "\n"); }

}  // namespace

void CarrierLost(CallerTerminal& t) {
  if (t.on_carrier_lost) {
    // Once: a way out taken inside the step does not run it again.
    std::function<void()> step = std::move(t.on_carrier_lost);
    t.on_carrier_lost = nullptr;
    step();
  }
  ConsoleLine(*t.os, "Carrier Lost - Exiting[99]");
  t.os->Exit(99);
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

namespace {

// The next key, or false when none came before the deadline (-1: none).
bool WaitForKey(CallerTerminal& t, int64_t deadline, uint8_t* key) {
  for (;;) {
    int timeout = -1;
    if (deadline >= 0) {
      const int64_t left = deadline - t.os->MonotonicMs();
      if (left <= 0) return false;
      timeout = static_cast<int>(std::min<int64_t>(left, INT_MAX));
    }
    const int result =
        t.LocalMode() ? t.os->ReadKeyboardByteWithin(key, timeout) : t.line->WaitByte(key, timeout);
    if (result == kWaitTimedOut) continue;
    if (result == 0) return true;
    // The end of the local keyboard is the local caller hanging up.
    if (t.LocalMode()) CarrierLost(t);
    *key = 0;
    return true;
  }
}

}  // namespace

uint8_t ReadCallerKey(CallerTerminal& t) {
  uint8_t key = 0;
  const int64_t idle_ms = int64_t{t.idle_minutes} * 60000;
  const int64_t deadline = idle_ms > 0 && t.on_idle ? t.os->MonotonicMs() + idle_ms : -1;
  if (t.LocalMode()) t.os->EnterRawKeyboard();
  if (t.LocalMode() || CarrierPresent(t)) {
    if (!WaitForKey(t, deadline, &key)) {
      t.on_idle();
      CarrierLost(t);  // on_idle does not come back; a way out all the same
    }
  }
  // With the carrier gone the echo ends the run. The caller's echo is the
  // key itself; the sysop's terminal never takes it as a control.
  if (SendChar(t, key)) {
    WriteLocalScreen(t, LocalScreenBytesOfOutsideText(t, std::string(1, static_cast<char>(key))));
  }
  return key;
}

std::string LocalScreenBytes(CallerTerminal& t, const std::string& ansi) {
  return t.os->LocaleIsUtf8() ? screen::Cp437HighToUtf8(ansi) : ansi;
}

std::string LocalScreenBytesOfOutsideText(CallerTerminal& t, const std::string& text) {
  return screen::Cp437WithoutControls(text, t.os->LocaleIsUtf8());
}

void WriteLocalScreen(CallerTerminal& t, const std::string& bytes) {
  if (!t.LocalScreen() || bytes.empty()) return;
  int error = t.os->WriteStdout(bytes);
  if (error == 0) return;
  // In local mode the screen is the caller's terminal: its loss is a hang-up.
  if (t.os->StopRequested() || (t.LocalMode() && error == EIO)) CarrierLost(t);
  t.os->WriteStderr("Input/output error on the local screen: " + ErrorText(error) + " - Exiting [" +
                    std::to_string(error) + "]\n");
  t.os->Exit(error);
}

void LocalWrite(CallerTerminal& t, const std::string& text) { WriteLocalScreen(t, LocalScreenBytes(t, text)); }

void LocalWriteLine(CallerTerminal& t, const std::string& text) { LocalWrite(t, text + "\r\n"); }

void SendToCaller(CallerTerminal& t, const MarkupText& text) {
  SendText(t, RenderMarkup(text, CallerDisplayMode(t.display_flags)));
}

void WriteLocal(CallerTerminal& t, const MarkupText& text) { LocalWrite(t, RenderMarkup(text, kAnsiMode)); }

}  // namespace quelm
