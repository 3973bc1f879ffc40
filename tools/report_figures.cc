/*
 * Turns a walk over the accounts into one set of figures. Add counts an account in one row by
 * balance and one by age, adds it to the totals and, when it is old enough, to the purge's share,
 * and offers it to the list of largest balances. Finish puts in the rows for negative figures, if
 * they were used, and works out the median from the balances Add kept. It must run once, after the
 * last Add, since it inserts those rows into the stored figures.
 */
#include "tools/report_figures.h"

#include <algorithm>
#include <limits>

#include "common/inactivity.h"

namespace quelm {
namespace {

// PurgeMarker in report_svg.cc knows an open last row by this same value.
constexpr int64_t kNoEnd = std::numeric_limits<int64_t>::max();
constexpr size_t kLargestShown = 10;

void Count(ReportBand& band, int32_t balance) {
  ++band.accounts;
  band.minutes += balance;
}

// The row of value among bands in rising order, or nullptr below the first.
ReportBand* BandOf(std::vector<ReportBand>& bands, int64_t value) {
  // Both tables run from 0 to kNoEnd without gaps, so only a negative value finds no row.
  for (ReportBand& band : bands) {
    if (value >= band.low && value <= band.high) return &band;
  }
  return nullptr;
}

}  // namespace

BankFiguresBuilder::BankFiguresBuilder(const LocalDateTime& today, const PurgeAge& purge) {
  figures_.today = today;
  figures_.purge = purge;
  figures_.by_balance = {{"0", 0, 0},
                               {"1-9", 1, 9},
                               {"10-99", 10, 99},
                               {"100-999", 100, 999},
                               {"1000 and more", 1000, kNoEnd}};
  figures_.by_age = {{"0-7", 0, 7},
                           {"8-30", 8, 30},
                           {"31-90", 31, 90},
                           {"91-180", 91, 180},
                           {"181-365", 181, 365},
                           {"more than 365", 366, kNoEnd}};
  negative_ = {"below 0", std::numeric_limits<int64_t>::min(), -1};
  future_ = {"after today", std::numeric_limits<int64_t>::min(), -1};
}

void BankFiguresBuilder::Add(const AccountRec& rec) {
  ++figures_.accounts;
  figures_.minutes += rec.Balance;
  balances_.push_back(rec.Balance);
  ReportBand* by_balance = BandOf(figures_.by_balance, rec.Balance);
  Count(by_balance != nullptr ? *by_balance : negative_, rec.Balance);

  const int64_t age = DaysSinceUse(figures_.today, rec.LastUse.Year, rec.LastUse.Month, rec.LastUse.Day);
  ReportBand* by_age = BandOf(figures_.by_age, age);
  Count(by_age != nullptr ? *by_age : future_, rec.Balance);
  if (figures_.purge.known && NotUsedFor(age, figures_.purge.limit)) {
    ++figures_.purge_accounts;
    figures_.purge_minutes += rec.Balance;
  }

  std::vector<LargestAccount>& largest = figures_.largest;
  // In a full list an equal balance loses too, because the one met first ranks ahead.
  if (largest.size() == kLargestShown && rec.Balance <= largest.back().balance) return;
  const LargestAccount entry{rec.Name, rec.Balance, rec.LastUse, age};
  // After every equal balance: the one met first stays ahead.
  auto at = std::upper_bound(largest.begin(), largest.end(), entry,
                             [](const LargestAccount& a, const LargestAccount& b) { return a.balance > b.balance; });
  largest.insert(at, entry);
  if (largest.size() > kLargestShown) largest.pop_back();
}

BankFigures BankFiguresBuilder::Finish() {
  if (negative_.accounts > 0) figures_.by_balance.insert(figures_.by_balance.begin(), negative_);
  if (future_.accounts > 0) figures_.by_age.push_back(future_);
  const size_t n = balances_.size();
  if (n > 0) {
    // Only the upper middle gets its sorted place, with nothing larger before it; for an even n
    // the lower middle is then the largest of the first half. Balances 3, 10, -4 and 75 give 10
    // and 3, stored as 13 for a median of 6.5.
    std::nth_element(balances_.begin(), balances_.begin() + n / 2, balances_.end());
    const int64_t upper = balances_[n / 2];
    if (n % 2 == 1) {
      figures_.median_twice = 2 * upper;
    } else {
      const int64_t lower = *std::max_element(balances_.begin(), balances_.begin() + n / 2);
      figures_.median_twice = lower + upper;
    }
  }
  return figures_;
}

}  // namespace quelm
