// A frame that repeats the one before it allocates next to nothing: the accessibility tree and
// its nodes' texts, child scopes, galleys, shapes and draw lists are kept from frame to frame.
// Counted here: operator new (this binary's own, below) and ImGui's allocator. A tree that
// a caller still holds is never written by a later pass.
#include <imgui.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "vask/toolkit/containers.hpp"
#include "vask/toolkit/drag_value.hpp"
#include "vask/toolkit/slider.hpp"
#include "vask/toolkit/testing/harness.hpp"
#include "vask/toolkit/widgets.hpp"

namespace {

std::atomic<bool> g_counting{false};
std::atomic<uint64_t> g_allocations{0};

void count_one() {
  if (g_counting.load(std::memory_order_relaxed)) g_allocations.fetch_add(1, std::memory_order_relaxed);
}

void* imgui_alloc(size_t n, void*) {
  count_one();
  return std::malloc(n);
}
void imgui_free(void* p, void*) { std::free(p); }

}  // namespace

// Every form that pairs with the replaced delete is replaced too: a sanitizer's own nothrow or
// array new (the GL driver's compiler uses them) would otherwise be freed here with free().
// GCC pairs the malloc in operator new with the free in delete and warns wrongly.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
  count_one();
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return ::operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return ::operator new(n);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return ::operator new(n, t); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace vask_toolkit {
namespace {

using testing::FrameResult;
using testing::Harness;

const char* kParagraph =
    "The film passes under the print head in bands; each band is laid down twice, "
    "white first and colour over it, so the layout must leave room for the choke.";

// Allocations of one call of `fn`.
template <typename F>
uint64_t allocations_of(F&& fn) {
  ImGui::SetAllocatorFunctions(imgui_alloc, imgui_free);
  const uint64_t before = g_allocations.load();
  g_counting = true;
  fn();
  g_counting = false;
  return g_allocations.load() - before;
}

// The texts are made once: only what the toolkit allocates is counted.
struct Form {
  double gain = 0.4, width = 120;
  size_t choice = 1;
  std::string name = "A name longer than a short string holds";
  std::vector<std::string> choices{"Error diffusion (serpentine)", "Blue-noise mask", "Ordered"};
  std::vector<std::string> buttons, rows, list;
  Form() {
    for (int i = 0; i < 36; ++i) buttons.push_back("Button " + std::to_string(i));
    for (int i = 0; i < 4; ++i) rows.push_back("A selectable row of the list, number " + std::to_string(i));
    for (int i = 0; i < 1000; ++i) list.push_back("Row " + std::to_string(i) + " of the long list of rows");
  }
};

// A few of every kind the frames of the program are made of: frames around groups of
// buttons and a paragraph, headings, selectable rows, a combo, a text field, a slider, a
// number field, a child scope at a rectangle and a scroll area that lays out its rows.
void representative(Ui& ui, Form& f) {
  Frame group = Frame::group(ui.style());
  group.shadow = Shadow{{2, 3}, 8, 0, Color::premultiplied(0, 0, 0, 100)};
  for (int g = 0; g < 6; ++g) {
    group.show(ui, [&](Ui& inner) {
      inner.horizontal([&](Ui& row) {
        for (int b = 0; b < 6; ++b) button(row, f.buttons[g * 6 + b]);
      });
      label(inner, kParagraph);
    });
  }
  heading(ui, "Screening and the white underbase");
  for (int i = 0; i < 4; ++i) selectable(ui, i == 2, f.rows[i]);
  combo(ui, ui.make_id("screen"), "Screening", f.choice, f.choices);
  text_edit_singleline(ui, f.name, "The job's name", ui.make_id("name"), "Job name");
  Slider(f.gain, 0, 1).show(ui);
  DragValue(f.width).show(ui);
  Ui side = ui.child(Rect::from_min_size(ui.cursor(), {300, 60}), Direction::LeftToRight, ui.make_id("side"));
  Button(ButtonText(std::in_place_type<std::string>, "Short")).show(side);
  ui.add_space(64);
  ScrollArea(ui.make_id("rows")).max_height(200).show_rows(ui, 20, f.list.size(), [&](Ui& rows, size_t first, size_t last) {
    for (size_t i = first; i < last; ++i) label(rows, f.list[i]);
  });
}

TEST(SteadyFrame, RepeatingTheLastFrameAllocatesNextToNothing) {
  Harness h({1000, 2400}, 1);
  Form form;
  h.set_ui([&](Ui& ui) { representative(ui, form); });
  // The caller keeps the last frame's output while the next one runs, as the window does.
  FrameResult last = h.run_until_still();
  for (int i = 0; i < 3; ++i) last = h.run();
  ASSERT_GT(last.tree().nodes.size(), 50u);
  const uint64_t steady = allocations_of([&] { last = h.run(); });
  // What is left, one each: the combo's arrow (a path owns its points), the text field's
  // buffer to and from ImGui, and the scroll area's scope tag (its name, value and list).
  EXPECT_LE(steady, 8u) << "allocations in a frame that repeats the last one";
  // And so it stays.
  const uint64_t later = allocations_of([&] {
    for (int i = 0; i < 5; ++i) last = h.run();
  });
  EXPECT_LE(later, 5 * 8u);
}

// Frames of groups of buttons and paragraphs, headings and list rows: ten times as many
// widgets allocate no more, and nothing at all once the first frames have been drawn.
TEST(SteadyFrame, TheCountDoesNotGrowWithTheWidgets) {
  Form form;
  auto steady_allocations = [&](int groups) {
    Harness h({1600, 20000}, 1);
    h.set_ui([&](Ui& ui) {
      Frame group = Frame::group(ui.style());
      for (int g = 0; g < groups; ++g) {
        group.show(ui, [&](Ui& inner) {
          inner.horizontal([&](Ui& row) {
            for (int b = 0; b < 6; ++b) button(row, form.buttons[(g * 6 + b) % form.buttons.size()]);
          });
          heading(inner, "Screening and the white underbase");
          label(inner, kParagraph);
          selectable(inner, g % 2 == 0, form.rows[g % form.rows.size()]);
        });
      }
    });
    FrameResult last = h.run_until_still();
    for (int i = 0; i < 3; ++i) last = h.run();
    return allocations_of([&] { last = h.run(); });
  };
  const uint64_t few = steady_allocations(10), many = steady_allocations(100);
  EXPECT_EQ(few, 0u);
  EXPECT_EQ(many, 0u);
}

TEST(SteadyFrame, AHeldTreeKeepsItsNodesWhileLaterFramesRun) {
  Harness h({600, 400}, 1);
  int frame = 0;
  h.set_ui([&](Ui& ui) {
    for (int i = 0; i < 3; ++i) button(ui, "Frame " + std::to_string(frame) + ", button number " + std::to_string(i));
  });
  std::vector<FrameResult> held;
  for (frame = 0; frame < 8; ++frame) held.push_back(h.run());
  for (int f = 0; f < 8; ++f) {
    const TreeUpdate& tree = held[f].tree();
    ASSERT_EQ(tree.nodes.size(), 4u) << "frame " << f;
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(tree.nodes[i + 1].second.label, "Frame " + std::to_string(f) + ", button number " + std::to_string(i));
  }
}

// A tree let go is built again: nodes of another kind at the same place carry nothing of the
// node they replace, and a shorter frame leaves no node of the longer one behind.
TEST(SteadyFrame, ARecycledTreeHoldsOnlyThisPassesNodes) {
  Harness h({600, 400}, 1);
  int frame = 0;
  std::string text = "A value longer than a short string holds";
  double v = 0.5;
  h.set_ui([&](Ui& ui) {
    if (frame % 2 == 0) {
      text_edit_singleline(ui, text, "Hint", ui.make_id("field"), "Field");
      WidgetInfo described = WidgetInfo::labeled(Role::Label, true, "Described");
      described.description = std::string("what it is, at some length");
      ui.allocate_response({40, 10}, Sense::hover()).widget_info(described);
      Slider(v, 0, 1).show(ui);
      ui.scope([&](Ui& dialog) {
        dialog.set_a11y_node(WidgetInfo::labeled(Role::Dialog, true, "Settings"));
        button(dialog, "Inside");
      });
    } else {
      button(ui, "Only");
      button(ui, "Second");
    }
  });
  for (frame = 0; frame < 6; ++frame) {
    const FrameResult r = h.run();  // let go at once: the next frame builds in its tree
    const TreeUpdate& tree = r.tree();
    ASSERT_EQ(tree.roots.size(), 1u);
    const Node& root = tree.nodes[0].second;
    EXPECT_EQ(root.role, Role::Window);
    if (frame % 2 == 1) {
      ASSERT_EQ(tree.nodes.size(), 3u) << "frame " << frame;
      EXPECT_EQ(root.children, (std::vector<Id>{tree.nodes[1].first, tree.nodes[2].first}));
      for (size_t i = 1; i < 3; ++i) {
        const Node& n = tree.nodes[i].second;
        EXPECT_EQ(n.role, Role::Button);
        EXPECT_EQ(n.label, i == 1 ? "Only" : "Second");
        EXPECT_TRUE(n.description.empty()) << n.label;
        EXPECT_FALSE(n.value) << n.label;
        EXPECT_FALSE(n.number) << n.label;
        EXPECT_TRUE(n.children.empty()) << n.label;
      }
    } else {
      const Node* field = tree.find(Id::from("background").with("field"));
      ASSERT_NE(field, nullptr) << "frame " << frame;
      EXPECT_EQ(field->label, "Field");
      ASSERT_TRUE(field->value);
      EXPECT_EQ(*field->value, text);
      bool described = false, dialog = false;
      for (const auto& [id, n] : tree.nodes) {
        if (n.label == "Described") described = n.description == "what it is, at some length";
        if (n.role == Role::Dialog) dialog = n.children.size() == 1;
      }
      EXPECT_TRUE(described);
      EXPECT_TRUE(dialog);
    }
  }
}

}  // namespace
}  // namespace vask_toolkit
