/*
 * Builds the report's picture as one string of SVG, from top to bottom: a heading with the totals
 * and the purge, two charts side by side, the largest balances, and two daily charts when there
 * are logs. BalanceChart, AgeChart and DailyChart turn figures into a BarChart, which holds data
 * and labels but no positions; DrawBarChart then lays it out in the box it is given. Small helpers
 * write the single elements and escape the text in them. DrawReportSvg fixes all heights first,
 * because the opening tag needs the total.
 */
#include "tools/report_svg.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "platform/screen/cp437.h"
#include "tools/account_csv.h"

namespace quelm {
namespace {

// In the picture's own units, which the viewBox in DrawReportSvg maps one to one to its width and
// height.
constexpr int kWidth = 960;
const char kFont[] = "font-family=\"DejaVu Sans, Verdana, sans-serif\"";
const char kAxisColour[] = "#333333";
const char kBarColour[] = "#4a7ab5";
// Shared by the purge line in the heading, the bars past the age limit and the dashed marker, so
// that they read as one thing.
const char kPurgeColour[] = "#c8553d";
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Works byte by byte, which leaves UTF-8 intact: the bytes of a longer character are all above 127
// and match none of the cases.
std::string Escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// One decimal is enough for a place in the picture: 38.44 becomes "38.4".
std::string Number(double value) {
  char text[32];
  snprintf(text, sizeof text, "%.1f", value);
  return text;
}

// anchor: start, middle or end.
std::string Text(double x, double y, const std::string& text, int size, const char* anchor = "start",
                 const char* extra = "") {
  // Just the text is escaped. The anchor and extra go into the tag as they are, so extra must be
  // ready-made attributes and begin with a space.
  return "<text x=\"" + Number(x) + "\" y=\"" + Number(y) + "\" font-size=\"" + std::to_string(size) +
         "\" text-anchor=\"" + anchor + "\"" + extra + ">" + Escaped(text) + "</text>\n";
}

std::string Line(double x1, double y1, double x2, double y2, const char* colour, const char* extra = "") {
  return "<line x1=\"" + Number(x1) + "\" y1=\"" + Number(y1) + "\" x2=\"" + Number(x2) + "\" y2=\"" + Number(y2) +
         "\" stroke=\"" + colour + "\"" + extra + "/>\n";
}

std::string Rect(double x, double y, double w, double h, const char* colour, const std::string& tip = "") {
  std::string rect = "<rect x=\"" + Number(x) + "\" y=\"" + Number(y) + "\" width=\"" + Number(w) +
                     "\" height=\"" + Number(h) + "\" fill=\"" + colour + "\"";
  // With a tip the element needs a title child, which viewers show when the pointer rests on the
  // bar; without one it closes itself.
  if (tip.empty()) return rect + "/>\n";
  return rect + "><title>" + Escaped(tip) + "</title></rect>\n";
}

// A step of 1, 2 or 5 times a power of ten that gives at most five ticks.
int64_t TickStep(int64_t top) {
  // Tries 1, 2, 5, 10, 20, 50 and so on until five steps reach top. For 37, five steps of 5 reach
  // only 25 and five of 10 reach 50, so the step is 10.
  int64_t step = 1;
  while (true) {
    for (int64_t factor : {1, 2, 5}) {
      if (top <= step * factor * 5) return step * factor;
    }
    step *= 10;
  }
}

// One colour of bars. The colour is a bare pointer that the series does not own; the string
// literals used here outlive it.
struct Series {
  std::string name;
  const char* colour;
  std::vector<int64_t> values;
};

// The lists run in parallel by category. Each series must hold a value for every category, since
// DrawBarChart reads them unchecked, while notes and marked may be shorter or empty.
struct BarChart {
  std::string title, x_label, y_label;
  std::vector<std::string> categories;
  std::vector<std::string> notes;  // a second line under a category, may be empty
  std::vector<Series> series;
  std::vector<bool> marked;  // a category's bars in the purge colour
  double marker = -1;        // a line at this place, in categories from the left; -1: none
  std::string marker_label;
};

// The chart in the box at x, y of w by h: the title on top, the axes and
// their labels inside.
std::string DrawBarChart(const BarChart& chart, double x, double y, double w, double h) {
  std::string svg = "<g " + std::string(kFont) + ">\n";
  svg += Text(x + w / 2, y + 16, chart.title, 15, "middle", " font-weight=\"bold\"");
  // The margins hold the labels: tick numbers and the turned label on the left, title and legend
  // above, and three lines below for categories, notes and the x label.
  const double left = x + 64, right = x + w - 12, top = y + 34, bottom = y + h - 48;
  int64_t most = 0;
  for (const Series& s : chart.series) {
    for (int64_t v : s.values) most = std::max(most, v);
  }
  // At least 1, so a chart whose values are all 0 still gets an axis from 0 to 1 and the scale
  // never divides by 0.
  const int64_t step = TickStep(std::max<int64_t>(most, 1));
  // Rounds the highest value up to a whole number of steps, so the top grid line is at or above
  // every bar: 37 with a step of 10 gives 40.
  const int64_t ceiling = std::max<int64_t>((most + step - 1) / step, 1) * step;
  const double scale = (bottom - top) / static_cast<double>(ceiling);
  for (int64_t tick = 0; tick <= ceiling; tick += step) {
    // In SVG y grows downwards, so larger values are subtracted from the bottom.
    const double ty = bottom - tick * scale;
    svg += Line(left - 4, ty, right, ty, "#dddddd");
    svg += Text(left - 7, ty + 4, std::to_string(tick), 11, "end");
  }
  svg += Line(left, top, left, bottom, kAxisColour);
  svg += Line(left, bottom, right, bottom, kAxisColour);
  // Turned about its own anchor point, so it stays in place and reads upwards along the axis.
  svg += Text(x + 14, (top + bottom) / 2, chart.y_label, 12, "middle",
              (" transform=\"rotate(-90 " + Number(x + 14) + " " + Number((top + bottom) / 2) + ")\"").c_str());
  svg += Text((left + right) / 2, y + h - 6, chart.x_label, 12, "middle");

  const size_t n = chart.categories.size();
  const double slot = (right - left) / static_cast<double>(n);
  // The bars of a category share 72% of its slot; the rest is split evenly on both sides as a gap.
  const double group = slot * 0.72;
  const double bar = group / static_cast<double>(chart.series.size());
  for (size_t i = 0; i < n; ++i) {
    const double gx = left + slot * i + (slot - group) / 2;
    for (size_t s = 0; s < chart.series.size(); ++s) {
      // A negative value is drawn as 0, because a rect cannot have a negative height.
      const int64_t value = std::max<int64_t>(chart.series[s].values[i], 0);
      const double bh = value * scale;
      const bool marked = i < chart.marked.size() && chart.marked[i];
      const std::string tip = chart.categories[i] + ": " + std::to_string(value) +
                              (chart.series[s].name.empty() ? "" : " " + chart.series[s].name);
      svg += Rect(gx + bar * s, bottom - bh, bar, bh, marked ? kPurgeColour : chart.series[s].colour, tip);
      // Numbers stand above the bars only in a chart of one series. With several side by side the
      // values are in the tips alone.
      if (chart.series.size() == 1 && value > 0) {
        svg += Text(gx + bar * s + bar / 2, bottom - bh - 4, std::to_string(value), 11, "middle");
      }
    }
    // The smaller size is for charts with many categories, such as the 30 days.
    svg += Text(left + slot * i + slot / 2, bottom + 15, chart.categories[i], n > 12 ? 10 : 12, "middle");
    if (i < chart.notes.size() && !chart.notes[i].empty()) {
      svg += Text(left + slot * i + slot / 2, bottom + 28, chart.notes[i], 10, "middle", " fill=\"#555555\"");
    }
  }
  // Drawn after the bars so that the line lies on top of them. The marker counts in slots, so 1.5
  // is the middle of the second category.
  if (chart.marker >= 0) {
    const double mx = left + slot * chart.marker;
    svg += Line(mx, top - 6, mx, bottom, kPurgeColour, " stroke-width=\"2\" stroke-dasharray=\"6 4\"");
    svg += Text(mx + 4, top + 4, chart.marker_label, 11, "start", (" fill=\"" + std::string(kPurgeColour) + "\"").c_str());
  }
  if (chart.series.size() > 1) {
    // The legend ends at the right edge with 150 units for each entry; three series start 450 to
    // the left of it.
    double lx = right - 150 * chart.series.size();
    for (const Series& s : chart.series) {
      svg += Rect(lx, y + 26, 10, 10, s.colour);
      svg += Text(lx + 14, y + 35, s.name, 11);
      lx += 150;
    }
  }
  return svg + "</g>\n";
}

std::string Minutes(int64_t minutes) { return std::to_string(minutes) + " min"; }

// A row's label short enough for its bar.
std::string ShortLabel(const std::string& label) {
  // "1000 and more" becomes "1000+" and "more than 365" becomes "over 365". Other labels pass
  // unchanged, so these endings must match the labels set in BankFiguresBuilder.
  const std::string more = " and more", over = "more than ";
  if (label.size() > more.size() && label.compare(label.size() - more.size(), more.size(), more) == 0) {
    return label.substr(0, label.size() - more.size()) + "+";
  }
  if (label.compare(0, over.size(), over) == 0) return "over " + label.substr(over.size());
  return label;
}

// Accounts by rows of bands, each bar with the minutes of its accounts below.
BarChart BandChart(const std::string& title, const std::string& x_label, const std::vector<ReportBand>& bands) {
  BarChart chart;
  chart.title = title;
  chart.x_label = x_label + "; below each bar: the minutes in them";
  chart.y_label = "accounts";
  // The series has no name, so a tip reads "10-99: 4" with nothing after the number.
  Series accounts{"", kBarColour, {}};
  for (const ReportBand& band : bands) {
    chart.categories.push_back(ShortLabel(band.label));
    chart.notes.push_back(Minutes(band.minutes));
    accounts.values.push_back(band.accounts);
  }
  chart.series.push_back(accounts);
  return chart;
}

BarChart BalanceChart(const BankFigures& f) {
  return BandChart("Accounts by balance", "balance (minutes)", f.by_balance);
}

// Where the age limit falls among the rows by age, in rows from the left:
// inside a row by its share of the row's days; in the last, open one at its
// start or its middle.
double PurgeMarker(const std::vector<ReportBand>& bands, uint16_t limit) {
  for (size_t i = 0; i < bands.size(); ++i) {
    const ReportBand& band = bands[i];
    // The row "after today" has a negative low and is passed over.
    if (band.low < 0 || limit < band.low || limit > band.high) continue;
    // An open row has no length to take a share of. A limit of 366 stands at its start, 5.0, and
    // 400 at its middle, 5.5.
    if (band.high == std::numeric_limits<int64_t>::max()) return i + (limit == band.low ? 0.0 : 0.5);
    // Both ends belong to the row, hence the + 1. A limit of 30 lies in 8-30, row 1 with 23 days:
    // 1 + 22/23, about 1.96.
    return i + static_cast<double>(limit - band.low) / static_cast<double>(band.high - band.low + 1);
  }
  return 0;
}

BarChart AgeChart(const BankFigures& f) {
  BarChart chart = BandChart("Accounts by days since last use", "days since the last use", f.by_age);
  // A row is marked only when it lies wholly at or above the limit. With a limit of 100 the row
  // 91-180 keeps its usual colour, and the marker shows where the limit cuts it.
  for (const ReportBand& band : f.by_age) chart.marked.push_back(f.purge.known && band.low >= f.purge.limit);
  if (f.purge.known) {
    chart.marker = PurgeMarker(f.by_age, f.purge.limit);
    chart.marker_label = "purge: " + std::to_string(f.purge.limit) + " days";
  }
  return chart;
}

BarChart DailyChart(const LogFigures& logs, bool calls) {
  BarChart chart;
  chart.title = calls ? "Calls per day" : "Minutes per day";
  chart.x_label = "day (the last " + std::to_string(logs.days.size()) + " days, today at the right)";
  chart.y_label = calls ? "calls" : "minutes";
  // All four series are filled in one pass over the days, and calls then picks which of them the
  // chart gets.
  Series count{"calls", kBarColour, {}};
  Series deposited{"deposited", "#5b9a5b", {}}, withdrawn{"withdrawn", "#d08c2f", {}},
      transferred{"transferred", "#7a5fa8", {}};
  for (size_t i = 0; i < logs.days.size(); ++i) {
    const DayActivity& day = logs.days[i];
    chart.categories.push_back(std::to_string(day.day));
    // The month stands under the first bar and under each first of a month, so the bare day
    // numbers stay clear across a change of month.
    chart.notes.push_back(i == 0 || day.day == 1 ? kMonths[(day.month - 1) % 12] : "");
    count.values.push_back(day.calls);
    deposited.values.push_back(day.deposited);
    withdrawn.values.push_back(day.withdrawn);
    transferred.values.push_back(day.transferred);
  }
  if (calls) {
    chart.series.push_back(count);
  } else {
    chart.series = {deposited, withdrawn, transferred};
  }
  return chart;
}

std::string DrawLargest(const BankFigures& f, double y) {
  std::string svg = "<g " + std::string(kFont) + ">\n";
  svg += Text(kWidth / 2.0, y + 16, "The ten largest balances", 15, "middle", " font-weight=\"bold\"");
  // Names end at 300 and bars start at 310; the 300 units kept on the right are for the text after
  // the longest bar.
  const double names = 300, left = 310, right = kWidth - 300;
  // Starts at 1 so that the division below holds when no balance is above 0.
  int64_t most = 1;
  for (const LargestAccount& a : f.largest) most = std::max<int64_t>(most, a.balance);
  double row = y + 34;
  for (const LargestAccount& a : f.largest) {
    const double w = a.balance > 0 ? (right - left) * static_cast<double>(a.balance) / most : 0;
    // The stored bytes must become UTF-8 here, as the document declares that encoding.
    svg += Text(names, row + 13, screen::Cp437TextToUtf8(a.name), 12, "end");
    svg += Rect(left, row + 2, w, 14, kBarColour);
    svg += Text(left + w + 6, row + 13,
                std::to_string(a.balance) + " min, last use " + FormatLastUseDate(a.last_use) + " (" +
                    std::to_string(a.age) + (a.age == 1 ? " day" : " days") + ")",
                11);
    row += 22;
  }
  if (f.largest.empty()) svg += Text(kWidth / 2.0, row + 13, "no accounts", 12, "middle");
  // Spans the rows, and is at least one row long when the list is empty.
  svg += Line(left, y + 32, left, std::max(row, y + 56), kAxisColour);
  return svg + "</g>\n";
}

}  // namespace

std::string DrawReportSvg(const BankFigures& f, const LogFigures* logs, const std::string& title) {
  // Counts one row even for an empty list, where DrawLargest writes "no accounts". Ten rows take
  // 44 + 220 + 10 = 274.
  const double largest_height = 44 + 22 * std::max<size_t>(f.largest.size(), 1) + 10;
  const double top_charts = 78, chart_height = 300;
  const double largest_at = top_charts + chart_height + 20;
  double height = largest_at + largest_height + 10;
  // Taken before height grows, so it is where the daily charts begin. Each is 280 high and they
  // start 300 apart, which makes the 580 added next.
  const double logs_at = height;
  if (logs != nullptr) height += 2 * (chart_height - 20) + 20;

  std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(kWidth) + "\" height=\"" +
         Number(height) + "\" viewBox=\"0 0 " + std::to_string(kWidth) + " " + Number(height) + "\">\n";
  svg += "<title>" + Escaped(title) + "</title>\n";
  // An SVG has no background of its own. This must come first, because later elements cover
  // earlier ones.
  svg += Rect(0, 0, kWidth, height, "#ffffff");
  svg += "<g " + std::string(kFont) + ">\n";
  svg += Text(20, 30, title, 20, "start", " font-weight=\"bold\"");
  char median[32];
  snprintf(median, sizeof median, "%lld%s", static_cast<long long>(f.median_twice / 2),
           f.median_twice % 2 != 0 ? ".5" : "");
  std::string totals = std::to_string(f.accounts) + (f.accounts == 1 ? " account, " : " accounts, ") +
                       std::to_string(f.minutes) + " minutes in all balances, median balance " +
                       (f.accounts > 0 ? median : "none");
  svg += Text(20, 52, totals, 13);
  std::string purge = "The next purge: ";
  if (f.purge.known) {
    purge += "not used for " + std::to_string(f.purge.limit) + " days (" + f.purge.source + "): " +
             std::to_string(f.purge_accounts) + (f.purge_accounts == 1 ? " account, " : " accounts, ") +
             std::to_string(f.purge_minutes) + " minutes";
  } else {
    purge += f.purge.unknown_why;
  }
  svg += Text(20, 70, purge, 13, "start", (" fill=\"" + std::string(kPurgeColour) + "\"").c_str());
  svg += "</g>\n";
  svg += DrawBarChart(BalanceChart(f), 0, top_charts, kWidth / 2.0, chart_height);
  svg += DrawBarChart(AgeChart(f), kWidth / 2.0, top_charts, kWidth / 2.0, chart_height);
  svg += DrawLargest(f, largest_at);
  if (logs != nullptr) {
    svg += DrawBarChart(DailyChart(*logs, true), 0, logs_at, kWidth, chart_height - 20);
    svg += DrawBarChart(DailyChart(*logs, false), 0, logs_at + chart_height, kWidth, chart_height - 20);
  }
  return svg + "</svg>\n";
}

}  // namespace quelm
