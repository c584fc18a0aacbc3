/*
 * Binds the job record and its nested parts to their JSON keys, and turns relative stored paths
 * into absolute ones. Each fields function ties keys to members; the serialize and deserialize
 * pairs leave the rest to the vask_base reader and writer. Reading keeps paths as they were
 * stored, so a caller that needs absolute ones runs resolve_paths on the record afterwards.
 */
#include "core/jobs/sidecar.hpp"

#include "core/jobs/names.hpp"


void vask_base::Record<corvel_core::jobs::SourceInfo>::fields(Fields<corvel_core::jobs::SourceInfo>& f) {
  using S = corvel_core::jobs::SourceInfo;
  f.req("id", &S::id);
  f.req("path", &S::path);
  f.req("width_mm", &S::width_mm);
  f.req("height_mm", &S::height_mm);
  f.req("copies", &S::copies);
  f.opt("sha256", &S::sha256);
}

void vask_base::Record<corvel_core::jobs::DeviceInfo>::fields(Fields<corvel_core::jobs::DeviceInfo>& f) {
  using D = corvel_core::jobs::DeviceInfo;
  f.req("xdpi", &D::xdpi);
  f.req("ydpi", &D::ydpi);
  f.req("passes", &D::passes);
  f.req("mirror", &D::mirror);
  f.req("channels", &D::channels);
}

void vask_base::Record<corvel_core::jobs::CutLink>::fields(Fields<corvel_core::jobs::CutLink>& f) {
  using C = corvel_core::jobs::CutLink;
  f.req("code", &C::code);
  f.req("cutter_id", &C::cutter_id);
  f.req("registration", &C::registration);
  f.req("plan", &C::plan);
  f.req("encoded", &C::encoded);
  f.req("state", &C::state);
  // Keys are written in the order they are bound, so an error comes last in the cut. Without one
  // the key is left out, not written as null.
  f.opt_skip_empty("error", &C::error);
}

void vask_base::Record<corvel_core::jobs::Sidecar>::fields(Fields<corvel_core::jobs::Sidecar>& f) {
  using S = corvel_core::jobs::Sidecar;
  f.req("job", &S::job);
  f.req("created_utc", &S::created_utc);
  f.req("prn", &S::prn);
  // An unset preview is still written, as null, while an unset cut_file or cut leaves no key at
  // all.
  f.opt("preview", &S::preview);
  f.req("printer", &S::printer);
  f.req("media", &S::media);
  f.req("color", &S::color);
  f.req("sources", &S::sources);
  f.req("sheet_width_mm", &S::sheet_width_mm);
  f.req("film_length_mm", &S::film_length_mm);
  f.req("pieces", &S::pieces);
  f.req("result", &S::result);
  f.req("layout", &S::layout);
  f.req("device", &S::device);
  f.opt_skip_empty("cut_file", &S::cut_file);
  f.opt_skip_empty("cut", &S::cut);
}

namespace corvel_core::jobs {

std::string SourceInfo::serialize() const { return vask_base::to_json(*this); }
SourceInfo SourceInfo::deserialize(std::string_view text) { return vask_base::from_json<SourceInfo>(text); }
std::string DeviceInfo::serialize() const { return vask_base::to_json(*this); }
DeviceInfo DeviceInfo::deserialize(std::string_view text) { return vask_base::from_json<DeviceInfo>(text); }
std::string CutLink::serialize() const { return vask_base::to_json(*this); }
CutLink CutLink::deserialize(std::string_view text) { return vask_base::from_json<CutLink>(text); }
std::string Sidecar::serialize() const { return vask_base::to_json(*this); }
Sidecar Sidecar::deserialize(std::string_view text) { return vask_base::from_json<Sidecar>(text); }

void Sidecar::resolve_paths(const std::filesystem::path& output_dir) {
  namespace fs = std::filesystem;
  const fs::path dir = recorded_path(output_dir);
  if (!dir.is_absolute()) return;
  // An empty path doesn't count as relative: its file name is empty too, so joining it would store
  // the folder itself.
  const auto relative = [](const std::string& p) { return !p.empty() && !fs::path(p).is_absolute(); };
  // Keeps only the last name: with /out as the folder, work/a.prn becomes /out/a.prn.
  const auto in_dir = [&](const std::string& p) { return (dir / fs::path(p).filename()).native(); };
  if (relative(prn)) prn = in_dir(prn);
  if (preview && relative(*preview)) preview = in_dir(*preview);
  if (cut_file && relative(*cut_file)) cut_file = in_dir(*cut_file);
  if (cut) {
    if (relative(cut->plan)) cut->plan = in_dir(cut->plan);
    std::error_code ec;
    // A lookup that fails reports through ec and counts as not found, so it doesn't throw and the
    // entry stays relative.
    for (std::string& p : cut->encoded)
      if (relative(p) && fs::exists(in_dir(p), ec)) p = in_dir(p);
  }
}

}  // namespace corvel_core::jobs
