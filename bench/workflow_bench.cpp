// The workflow driver's tree work per frame: flattening a captured tree of 5,000 nodes
// (a busy window) and finding a control by name in it (aim: about 1 ms together).
#include <string>

#include <benchmark/benchmark.h>

#include "vask/workflow/tree.hpp"

namespace {

using vask_toolkit::Id;
using vask_toolkit::Node;
using vask_toolkit::Role;

// A window of 50 groups of 99 controls each: labels, buttons and fields, with names that
// share prefixes, an icon glyph in some labels, and the wanted button near the end.
vask_toolkit::TreeUpdate big_tree() {
  vask_toolkit::TreeUpdate t;
  Node root;
  root.role = Role::Window;
  uint64_t next = 2;
  std::vector<std::pair<Id, Node>> rest;
  for (int g = 0; g < 50; ++g) {
    Node group;
    group.role = g == 49 ? Role::Dialog : Role::Group;
    const Id gid(next++);
    root.children.push_back(gid);
    for (int i = 0; i < 99; ++i) {
      Node n;
      n.role = i % 3 == 0 ? Role::Label : i % 3 == 1 ? Role::Button : Role::TextInput;
      n.label = (i % 7 == 0 ? "\uE0A1 " : "") + std::string("Control ") + std::to_string(g) + "-" + std::to_string(i);
      if (n.role == Role::TextInput) n.value = "value  " + std::to_string(i);
      n.actions = n.role == Role::Label ? 0 : vask_toolkit::kActionClick;
      n.bounds = vask_toolkit::Rect({static_cast<float>(i), static_cast<float>(g)}, {i + 20.0f, g + 10.0f});
      const Id id(next++);
      group.children.push_back(id);
      rest.push_back({id, std::move(n)});
    }
    rest.push_back({gid, std::move(group)});
  }
  t.nodes.push_back({Id(1), std::move(root)});
  for (auto& r : rest) t.nodes.push_back(std::move(r));
  t.roots.push_back(Id(1));
  return t;
}

void BM_FlattenAndFind(benchmark::State& state) {
  const auto tree = big_tree();
  for (auto _ : state) {
    auto controls = vask_workflow::tree::controls(tree);
    auto found = vask_workflow::tree::find(controls, "Control 49-97");
    benchmark::DoNotOptimize(found);
  }
  state.counters["nodes"] = static_cast<double>(tree.nodes.size());
}
BENCHMARK(BM_FlattenAndFind)->Unit(benchmark::kMicrosecond);

void BM_FindByPrefix(benchmark::State& state) {
  const auto controls = vask_workflow::tree::controls(big_tree());
  for (auto _ : state) benchmark::DoNotOptimize(vask_workflow::tree::find(controls, "Control 49-9", 3));
}
BENCHMARK(BM_FindByPrefix)->Unit(benchmark::kMicrosecond);

}  // namespace
