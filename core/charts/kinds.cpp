/*
 * Selects the charts to offer for a printer: kinds_for looks for a hue ink among the extra
 * channels, then copies the chart names in listed order, dropping hue-sectors if none was found.
 */
#include "core/charts/kinds.hpp"

#include "core/charts/chart.hpp"

namespace corvel_core::charts {

bool is_hue_ink(const config::InkKind& ink) {
  using K = config::InkKind;
  switch (ink.member()) {
    case K::Red:
    case K::Orange:
    case K::Green:
    case K::Blue:
    case K::Violet:
    case K::FluorescentPink:
    case K::FluorescentOrange:
    case K::FluorescentGreen:
      return true;
    default:
      return false;
  }
}

std::vector<std::string_view> kinds_for(const config::PrinterConfig& printer) {
  bool hue = false;
  for (const auto& [index, slot] : extra_channels(printer))
    if (is_hue_ink(printer.channels[index].ink)) hue = true;
  // Without a hue ink, seven of the eight names remain.
  std::vector<std::string_view> out;
  for (auto name : kChartNames)
    if (hue || name != "hue-sectors") out.push_back(name);
  return out;
}

}  // namespace corvel_core::charts
