// The store's fatal-error box drawn with the text-window kit, for the purge
// and the editor. Without a terminal the kit turns its texts into plain lines.
#pragma once

#include <functional>

#include "kit/screen.h"
#include "store/store.h"

namespace quelm {

class KitReportScreen : public StoreReportScreen {
 public:
  explicit KitReportScreen(kit::Screen& screen) : screen_(screen) {}
  void Tone(int hertz, int milliseconds) override;
  void ShowBox(const StoreErrorBox& box) override;
  void WaitForKey() override;
  void Restore() override;

  // Runs before the box is drawn: a program that holds back screen output
  // shows it first, so the box covers an up-to-date screen.
  std::function<void()> BeforeBox;

 private:
  kit::Screen& screen_;
};

}  // namespace quelm
