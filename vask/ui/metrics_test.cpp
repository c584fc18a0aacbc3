#include "vask/ui/metrics.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "vask/toolkit/testing/harness.hpp"

namespace vask_ui::metrics {
namespace {

using vask_theme::Tokens;
using vask_toolkit::Id;
using vask_toolkit::Ui;

// Hack at size[6] (12.5 points) advances 7 points a character once the size is in the atlas.
std::string label_of(size_t chars) { return std::string(chars, 'x'); }

void warm(vask_toolkit::testing::Harness& h) {
  h.set_ui([](Ui& ui) { label_width(ui, "x"); });
  h.run();
}

TEST(LabelColumn, PlainRuleWithBuiltInTokens) {
  const Tokens t = Tokens::light();
  const struct {
    float widest, available, column;
  } cases[] = {
      {20, 400, 104},      // the wide minimum
      {150, 400, 154},     // label + 4
      {300, 400, 166.4f},  // 1.6 × 104
      {0, 300, 70},        // narrow: 70 to 112
      {300, 300, 112},
      {100, 150, 75},      // never more than half the row
      {0, 312, 104},       // 312 is wide
      {0, 311.9f, 70},
      {NAN, 400, 104},     // NaN never wins
  };
  for (const auto& c : cases)
    EXPECT_NEAR(plain_column(t, c.widest, c.available), c.column, 1e-4) << c.widest << " in " << c.available;
  EXPECT_EQ(min_column(t, 400), 104);
  EXPECT_EQ(min_column(t, 300), 70);
}

TEST(LabelColumn, GrowingRule) {
  const Tokens t = Tokens::light();
  const struct {
    float widest, available, column, growth;
  } cases[] = {
      {300, 435, 304, 137.6f},  // at least 435 wide: the whole 304
      {300, 1000, 304, 137.6f},
      {300, 400, 280, 137.6f},  // 70 % of the row
      {20, 400, 104, 0},        // the minimum, no growth
      {150, 400, 154, 0},
  };
  for (const auto& c : cases) {
    const Growing g = growing_column(t, c.widest, c.available);
    EXPECT_NEAR(g.column, c.column, 1e-3) << c.widest << " in " << c.available;
    EXPECT_NEAR(g.growth, c.growth, 1e-3) << c.widest << " in " << c.available;
  }
}

TEST(LabelColumn, Gaps) {
  const Tokens t = Tokens::light();
  const struct {
    float available;
    bool fixed;
    float gap;
  } cases[] = {{100, true, 14}, {1000, true, 14}, {311, false, 8}, {312, false, 10}, {900, false, 10}};
  for (const auto& c : cases) EXPECT_EQ(gap(t, c.available, c.fixed), c.gap) << c.available;
  vask_toolkit::testing::Harness h;
  h.set_ui([](Ui& ui) {
    EXPECT_EQ(label_gap(ui, 311), 8);
    ui.scope([](Ui& form) {
      set_fixed_label_width(form, 200);
      form.scope([](Ui& row) { EXPECT_EQ(label_gap(row, 311), 14); });
    });
  });
  h.run();
}

TEST(LabelColumn, WidestLabelRecord) {
  const struct {
    std::optional<WidestLabel> held;
    uint64_t pass;
    float measured;
    WidestLabel out;
  } cases[] = {
      {std::nullopt, 5, 40, {5, 40, 0}},
      {WidestLabel{5, 40, 10}, 5, 30, {5, 40, 10}},  // same pass: the widest so far
      {WidestLabel{5, 40, 10}, 5, 50, {5, 50, 10}},
      {WidestLabel{5, 40, 10}, 6, 20, {6, 20, 40}},  // next pass: the old widest moves back
      {WidestLabel{5, 40, 10}, 8, 20, {8, 20, 0}},   // older: forgotten
  };
  for (const auto& c : cases) {
    const WidestLabel w = next_widest(c.held, c.pass, c.measured);
    EXPECT_EQ(w.pass, c.out.pass);
    EXPECT_EQ(w.widest_now, c.out.widest_now);
    EXPECT_EQ(w.widest_before, c.out.widest_before);
  }
}

TEST(LabelColumn, MeasuredLabelsAndFixedForms) {
  vask_toolkit::testing::Harness h;
  warm(h);
  h.set_ui([](Ui& ui) {
    EXPECT_EQ(label_width(ui, ""), 0);
    EXPECT_EQ(label_width(ui, label_of(20)), 140);
    EXPECT_EQ(label_width(ui, "  ab"), 28);  // leading blanks count
    EXPECT_EQ(label_column(ui, "", 400), 104);
    EXPECT_EQ(label_column(ui, label_of(20), 400), 144);
    ui.scope([](Ui& form) {
      set_fixed_label_width(form, 200);
      for (const std::string& label : {std::string(), label_of(40)}) {
        EXPECT_EQ(label_column(form, label, 300), 180);
        EXPECT_EQ(label_column(form, label, 500), 200);
      }
    });
  });
  h.run();
}

TEST(LabelColumn, DenseFormSharesTheWidestLabelThisFrameAndNext) {
  vask_toolkit::testing::Harness h;
  warm(h);
  std::vector<std::string> rows;
  std::vector<float> columns;
  h.set_ui([&](Ui& ui) {
    ui.scope([&](Ui& form) {
      mark_dense_form(form);
      for (const auto& label : rows) form.scope([&](Ui& row) { columns.push_back(label_column(row, label, 400)); });
    });
    // A form elsewhere keeps its own column.
    ui.scope([&](Ui& other) {
      mark_dense_form(other);
      columns.push_back(label_column(other, "ab", 400));
    });
  });
  const struct {
    std::vector<std::string> rows;
    std::vector<float> columns;  // the rows', then the other form's
  } frames[] = {
      {{label_of(20), "ab"}, {144, 144, 104}},  // the short row after the long one
      {{"ab", label_of(20)}, {144, 144, 104}},  // the short row first: from the previous pass
      {{"ab"}, {144, 104}},                     // the long row gone: one frame more
      {{"ab"}, {104, 104}},
  };
  for (const auto& f : frames) {
    rows = f.rows;
    columns.clear();
    h.run();
    EXPECT_EQ(columns, f.columns);
  }
}

struct GrowRig {
  vask_toolkit::testing::Harness h;
  Id growth = Id::from("sheet growth");
  std::string label = label_of(43);  // 301 wide: column 305, growth 138.6
  std::vector<std::pair<uint64_t, uint32_t>> passes;  // (frame, pass in frame) of each pass
  float column = 0;

  GrowRig() {
    warm(h);
    h.set_ui([this](Ui& ui) {
      passes.emplace_back(ui.ctx().frame_nr(), ui.ctx().pass_in_frame());
      ui.scope([&](Ui& form) {
        set_grow_label_column(form, growth);
        column = label_column(form, label, 500);
      });
    });
  }
  // Passes the last frame took.
  size_t frame() {
    passes.clear();
    h.run();
    return passes.size();
  }
};

TEST(LabelColumn, GrowingFormReportsItsExcess) {
  GrowRig g;
  EXPECT_EQ(g.frame(), 2u);  // 0 → 138.6: laid out again
  EXPECT_NEAR(g.column, 305, 1e-3);
  EXPECT_NEAR(*g.h.ctx().temp<float>(g.growth), 138.6f, 1e-3);
  EXPECT_EQ(g.frame(), 1u);  // steady
  const float now = *g.h.ctx().temp<float>(g.growth);
  const struct {
    float stored;
    size_t passes;
  } cases[] = {{now - 0.5f, 1}, {now + 0.5f, 1}, {now - 0.6f, 2}, {now + 0.6f, 2}, {0, 2}};
  for (const auto& c : cases) {
    g.h.ctx().insert_temp(g.growth, c.stored);
    EXPECT_EQ(g.frame(), c.passes) << c.stored;
  }
  // A label within the usual maximum grows nothing.
  g.label = label_of(10);
  EXPECT_EQ(g.frame(), 2u);
  EXPECT_EQ(*g.h.ctx().temp<float>(g.growth), 0);
  EXPECT_EQ(g.column, 104);
}

TEST(LabelColumn, AlternatingGrowthCostsAtMostOneDiscardedPassPerFrame) {
  GrowRig g;
  for (int i = 0; i < 8; ++i) {
    g.label = label_of(i % 2 ? 43 : 60);
    EXPECT_LE(g.frame(), 2u) << i;
    for (const auto& [frame, pass] : g.passes) EXPECT_LE(pass, 1u);
  }
}

}  // namespace
}  // namespace vask_ui::metrics
