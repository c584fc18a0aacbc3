#include "core/jobs/kept_inputs.hpp"

#include <fmt/format.h>

#include <memory>
#include <string>
#include <variant>

#include "core/cutter/config/config.hpp"
#include "core/cutter/dialect/kind.hpp"
#include "core/jobs/names.hpp"
#include "vask/base/error.hpp"
#include "vask/product/text.hpp"

namespace corvel_core::jobs {

namespace fs = std::filesystem;

namespace {

std::string shown(const fs::path& p) { return vask_product::text::utf8_lossy(p.native()); }

bool same_file(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  return fs::equivalent(a, b, ec);
}

// "<stem>-<digits>.<ext>": the name of one page's cut file.
bool is_page_file(const std::string& name, const std::string& stem, std::string_view ext) {
  const std::string tail = "." + std::string(ext);
  if (name.size() <= stem.size() + 1 + tail.size() || !name.starts_with(stem + "-") || !name.ends_with(tail))
    return false;
  const std::string_view digits(name.data() + stem.size() + 1, name.size() - stem.size() - 1 - tail.size());
  return digits.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

std::vector<fs::path> job_inputs(const layout::Layout& layout) {
  std::vector<fs::path> out;
  for (const layout::JobItem& item : layout.items) {
    out.push_back(item.source);
    if (item.cut_file) out.push_back(*item.cut_file);
  }
  return out;
}

std::vector<fs::path> job_outputs(const pipeline::Engine& engine, const layout::Layout& layout,
                                  const fs::path& output_dir, bool preview, std::span<const fs::path> inputs) {
  const std::string safe = safe_name(layout.name);
  const fs::path prn = output_dir / (safe + ".prn");
  std::vector<fs::path> out = {prn, pipeline::part_path(prn)};
  if (preview) out.push_back(output_dir / (safe + ".preview.png"));
  out.push_back(output_dir / (safe + ".json"));
  if (layout.marks.cut) {
    out.push_back(output_dir / (safe + ".cut.json"));
    out.push_back(output_dir / (safe + ".cut.svg"));
    using Cutter = std::shared_ptr<const cutter::config::CutterConfig>;
    if (const Cutter* c = std::get_if<Cutter>(&engine.cutter_state()); c && *c) {
      const std::string_view ext = cutter::dialect::extension((*c)->caps.dialect.kind);
      out.push_back(output_dir / (safe + "." + std::string(ext)));
      // How many pages the cut has is known only once it is planned: any page's name counts.
      for (const fs::path& in : inputs)
        if (is_page_file(in.filename().string(), safe, ext) && same_file(in.parent_path(), output_dir))
          out.push_back(output_dir / in.filename());
    }
  }
  return out;
}

void refuse_replacing(std::span<const fs::path> outputs, std::span<const fs::path> inputs) {
  for (const fs::path& o : outputs)
    for (const fs::path& in : inputs)
      if (same_file(o, in))
        throw vask_base::Error::format("{} would replace the input {}: choose another output name or folder",
                                       shown(o), shown(in));
}

}  // namespace corvel_core::jobs
