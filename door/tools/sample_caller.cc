// quelm_sample_caller: writes the host last-user file of a task for a caller,
// the way the BBS would before it starts the door. For the demo and for
// trying the door by hand.
//
//   quelm_sample_caller DIR [--task N] [--name NAME] [--minutes M]
//       [--privilege P] [--language L] [--display plain|ansi|avatar]
//       [--menu BITS] [--prompt-flags F] [--width W] [--speed S] [--port P]
//
// The call's end time is M minutes from now on the door's clock, the
// system's UTC clock.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "common/clock.h"
#include "common/host_user_rec.h"
#include "platform/platform.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: quelm_sample_caller DIR [--task N] [--name NAME] [--minutes M] [--privilege P]\n"
               "       [--language L] [--display plain|ansi|avatar] [--menu BITS] [--prompt-flags F]\n"
               "       [--width W] [--speed S] [--port P]\n");
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argv[1][0] == '-') return Usage();
  std::string dir = argv[1];
  if (!dir.empty() && dir.back() != '/') dir += '/';
  int task = 0, minutes = 60, privilege = 80, language = 0, menu = 6, prompt_flags = 0, width = 80;
  int speed = 0, port = 0;
  std::string name = "Sample Caller", display = "ansi";
  for (int i = 2; i + 1 < argc; i += 2) {
    std::string option = argv[i], value = argv[i + 1];
    if (option == "--task") task = std::atoi(value.c_str());
    else if (option == "--name") name = value;
    else if (option == "--minutes") minutes = std::atoi(value.c_str());
    else if (option == "--privilege") privilege = std::atoi(value.c_str());
    else if (option == "--language") language = std::atoi(value.c_str());
    else if (option == "--display") display = value;
    else if (option == "--menu") menu = std::atoi(value.c_str());
    else if (option == "--prompt-flags") prompt_flags = std::atoi(value.c_str());
    else if (option == "--width") width = std::atoi(value.c_str());
    else if (option == "--speed") speed = std::atoi(value.c_str());
    else if (option == "--port") port = std::atoi(value.c_str());
    else return Usage();
  }
  if ((argc - 2) % 2 != 0) return Usage();

  quelm::Platform& os = quelm::SystemPlatform();
  quelm::HostUserRec rec;
  auto& b = rec.bytes;
  for (size_t i = 0; i < name.size() && i < 35; ++i) b[i] = static_cast<uint8_t>(name[i]);
  b[138] = static_cast<uint8_t>(privilege);
  b[139] = static_cast<uint8_t>(menu);
  b[141] = static_cast<uint8_t>(language);
  uint16_t flags = display == "plain" ? 0x0200 : display == "avatar" ? 0x0100 : 0x0020;
  quelm::EncodeFixed16(&b[146], flags);
  b[172] = static_cast<uint8_t>(width);
  quelm::EncodeFixed16(&b[250], static_cast<uint16_t>(prompt_flags));
  quelm::EncodeFixed16(&b[1024], static_cast<uint16_t>(speed));
  b[1026] = static_cast<uint8_t>(port);
  quelm::EncodeFixed16(&b[1030], static_cast<uint16_t>(minutes));
  // Half a minute more, so the door shows the whole minutes asked for.
  rec.SetCallEndTime(quelm::UtcSecondsFromNow(os, int64_t{minutes} * 60 + 30));

  const std::string file = quelm::HostUserFileName(dir, static_cast<uint8_t>(task));
  std::unique_ptr<quelm::File> out;
  int error = os.OpenFile(file, quelm::OpenMode::kCreate, &out);
  if (error == 0) error = out->WriteAt(0, b.data(), b.size());
  if (error == 0) error = out->Close();
  if (error != 0) {
    std::fprintf(stderr, "Cannot write %s: %s\n", file.c_str(), quelm::ErrorText(error).c_str());
    return 1;
  }
  std::printf("Wrote %s for %s\n", file.c_str(), name.c_str());
  return 0;
}
