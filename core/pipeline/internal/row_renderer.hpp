// core/pipeline/internal/row_renderer.hpp: one sheet row of every channel's values, as the RIP
// renders it from the band's items.
//
//   Source         where a channel's values come from: a process ink, white, an extended ink
//                  or nothing
//   BandItem       one item of a band: its sampler, the sheet columns it covers and its rows
//   ChannelPlan    the channels sorted by source, once per job
//   RowRenderer    renders one row into [channel][column] values (0..1), marks painted over
//   channel_sources   a printer's channels and where their values come from
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "core/config/ink.hpp"
#include "core/config/printer.hpp"
#include "core/marks/overlay.hpp"
#include "core/pipeline/internal/rect_sampler.hpp"
#include "core/separate/separate.hpp"

namespace corvel_core::pipeline {

struct Source {
  enum Kind : uint8_t { Process, White, Extended, Empty } kind = Empty;
  uint32_t index = 0;
};

struct BandItem {
  RectSampler sampler;
  int64_t first = 0;  // columns [first, first + cols->axes.size()) of the sheet
  const RectSampler::Columns* cols = nullptr;
  int64_t y0 = 0, y1 = 0;
};

// Where a channel's values come from, sorted by kind once per job so that a pixel's values go
// straight to their planes with no per-channel decision.
struct ChannelPlan {
  std::vector<std::pair<uint32_t, uint32_t>> process;   // channel, C/M/Y/K index
  std::vector<uint32_t> white;                          // channels
  std::vector<std::pair<uint32_t, uint32_t>> extended;  // channel, extended ink index
  std::vector<uint32_t> empty;                          // channels no item writes
};

inline ChannelPlan channel_plan(std::span<const Source> sources) {
  ChannelPlan plan;
  for (uint32_t c = 0; c < sources.size(); ++c) switch (sources[c].kind) {
      case Source::Process: plan.process.emplace_back(c, sources[c].index); break;
      case Source::White: plan.white.push_back(c); break;
      case Source::Extended: plan.extended.emplace_back(c, sources[c].index); break;
      case Source::Empty: plan.empty.push_back(c); break;
    }
  return plan;
}

struct RowRenderer {
  uint32_t width;
  uint32_t channels;
  bool mirror;
  const ChannelPlan& plan;
  std::span<const config::InkKind> inks;
  const marks::Overlay* overlay;
  // The sampler's vectors (benches compare them; every path gives the same bits).
  RectSampler::RowPath path = RectSampler::RowPath::Widest;

  void render(uint32_t y, std::span<const BandItem> items, float* row) const noexcept {
    const size_t w = width;
    // The spans of this row's items, in placement order. When no two overlap, each item writes
    // every column of its span (0 where it prints nothing) and only the columns between them are
    // cleared; otherwise the row is cleared and a later item's empty pixels leave what an
    // earlier one wrote.
    constexpr size_t kMaxApart = 32;
    std::array<std::pair<int64_t, int64_t>, kMaxApart> spans;
    size_t n = 0;
    bool apart = true;
    for (const BandItem& bi : items) {
      if (static_cast<int64_t>(y) < bi.y0 || static_cast<int64_t>(y) >= bi.y1 || bi.cols->axes.empty()) continue;
      const std::pair<int64_t, int64_t> s{bi.first, bi.first + static_cast<int64_t>(bi.cols->axes.size())};
      for (size_t k = 0; k < n && apart; ++k) apart = s.second <= spans[k].first || spans[k].second <= s.first;
      if (!apart || n == kMaxApart) {
        apart = false;
        break;
      }
      spans[n++] = s;
    }
    const auto clear = [&](int64_t a, int64_t b) {  // sheet columns [a, b) of every channel
      if (a >= b) return;
      const int64_t lo = mirror ? static_cast<int64_t>(w) - b : a, hi = mirror ? static_cast<int64_t>(w) - a : b;
      for (size_t c = 0; c < channels; ++c) std::fill(row + c * w + lo, row + c * w + hi, 0.0f);
    };
    if (apart) {
      std::sort(spans.begin(), spans.begin() + static_cast<ptrdiff_t>(n));
      int64_t at = 0;
      for (size_t k = 0; k < n; ++k) {
        clear(at, spans[k].first);
        at = spans[k].second;
      }
      clear(at, static_cast<int64_t>(w));
      for (const uint32_t c : plan.empty)
        for (size_t k = 0; k < n; ++k) clear_channel(row, c, spans[k].first, spans[k].second);
    } else {
      std::fill(row, row + size_t{channels} * w, 0.0f);
    }
    Pixel px;
    const auto* const process = plan.process.data();
    const size_t n_process = plan.process.size();
    // The usual plan (four process inks, at most one white, no extended ink) goes straight from
    // the samplers into the planes, their offsets worked out once.
    const bool usual = n_process == 4 && plan.white.size() <= 1 && plan.extended.empty();
    for (const BandItem& bi : items) {
      if (static_cast<int64_t>(y) < bi.y0 || static_cast<int64_t>(y) >= bi.y1) continue;
      // Columns of this item's span: sheet column first + j, mirrored or not.
      float* const at = mirror ? row + (width - 1 - bi.first) : row + bi.first;
      const RectSampler::Axis ra = bi.sampler.row_axis(y);
      if (usual) {
        RectSampler::Planes planes;
        for (size_t i = 0; i < 4; ++i) {
          planes.ink[i] = at + process[i].first * w;
          planes.src[i] = process[i].second;
        }
        if (!plan.white.empty()) planes.white = at + plan.white[0] * w;
        planes.mirrored = mirror;
        bi.sampler.render_row(ra, *bi.cols, planes, !apart, path);
        continue;
      }
      const ptrdiff_t step = mirror ? -1 : 1;
      const auto put = [&](size_t j, const Pixel& p) {
        float* const cell = at + step * static_cast<ptrdiff_t>(j);
        for (size_t i = 0; i < n_process; ++i) cell[process[i].first * w] = unit(p.cmyk[process[i].second]);
        for (const uint32_t c : plan.white) cell[c * w] = unit(p.white);
        for (const auto& [c, i] : plan.extended) cell[c * w] = unit(p.extra[i]);
      };
      const auto empty = [&](size_t j) {
        float* const cell = at + step * static_cast<ptrdiff_t>(j);
        for (size_t i = 0; i < n_process; ++i) cell[process[i].first * w] = 0.0f;
        for (const uint32_t c : plan.white) cell[c * w] = 0.0f;
        for (const auto& [c, i] : plan.extended) cell[c * w] = 0.0f;
      };
      if (apart)
        bi.sampler.sample_row(ra, bi.cols->axes, px, put, empty);
      else
        bi.sampler.sample_row(ra, bi.cols->axes, px, put);
    }
    if (overlay) overlay->apply_row(y, std::span<float>(row, size_t{channels} * width), width, mirror, inks);
  }

  // Sheet columns [a, b) of channel c.
  void clear_channel(float* row, uint32_t c, int64_t a, int64_t b) const noexcept {
    const int64_t w = width;
    const int64_t lo = mirror ? w - b : a, hi = mirror ? w - a : b;
    std::fill(row + size_t{c} * width + lo, row + size_t{c} * width + hi, 0.0f);
  }
};

inline std::vector<Source> channel_sources(const config::PrinterConfig& printer, const separate::Separator& sep) {
  std::vector<Source> out;
  for (size_t c = 0; c < printer.channels.size(); ++c) {
    const config::InkKind& ink = printer.channels[c].ink;
    Source s;
    if (ink.is_process()) {
      s = {Source::Process, static_cast<uint32_t>(ink.member())};
    } else if (ink == config::InkKind::White) {
      s = {Source::White, 0};
    } else {
      const auto& subs = sep.substitutes();
      for (size_t k = 0; k < subs.size(); ++k)
        if (subs[k].channel == c) {
          s = {Source::Extended, static_cast<uint32_t>(k)};
          break;
        }
    }
    out.push_back(s);
  }
  return out;
}
}  // namespace corvel_core::pipeline
