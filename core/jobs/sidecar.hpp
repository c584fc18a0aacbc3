// core/jobs/sidecar.hpp: the record of one completed job, the pretty JSON file
// <safe name>.json beside the job's PRN. Written once, never updated.
//
//   SourceInfo   one artwork item: id, source path, size, placed count, SHA-256 of the file
//   DeviceInfo   the printer facts: resolution, passes, mirror, channel names
//   CutLink      the tie to the job's cut: code, cutter, printed marks, plan, encoded files
//   Sidecar      the job: names, files, printer and media, sources, sizes, RIP result,
//                layout, device and the optional cut link
//     serialize / deserialize   the pretty JSON text and back
//
// The RIP result, the layout and the printed marks are written and read by their own
// records, with their own required keys.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/cutter/printed/printed.hpp"
#include "core/jobs/status.hpp"
#include "core/layout/layout.hpp"
#include "core/pipeline/result.hpp"
#include "vask/base/record.hpp"

namespace corvel_core::jobs {

struct SourceInfo {
  std::string id;
  std::string path;
  double width_mm = 0;
  double height_mm = 0;
  uint32_t copies = 0;
  std::optional<std::string> sha256;

  std::string serialize() const;
  static SourceInfo deserialize(std::string_view text);
  bool operator==(const SourceInfo&) const = default;
};

struct DeviceInfo {
  uint32_t xdpi = 0;
  uint32_t ydpi = 0;
  uint32_t passes = 0;
  bool mirror = false;
  std::vector<std::string> channels;

  std::string serialize() const;
  static DeviceInfo deserialize(std::string_view text);
  bool operator==(const DeviceInfo&) const = default;
};

struct CutLink {
  std::string code;
  std::string cutter_id;
  cutter::printed::PrintedMarks registration;
  std::string plan;
  std::vector<std::string> encoded;
  CutStatus state = CutStatus::Planned;
  std::optional<std::string> error;

  std::string serialize() const;
  static CutLink deserialize(std::string_view text);
  bool operator==(const CutLink&) const = default;
};

struct Sidecar {
  std::string job;
  std::string created_utc;
  std::string prn;
  std::optional<std::string> preview;
  std::string printer;
  std::string media;
  std::string color;
  std::vector<SourceInfo> sources;
  double sheet_width_mm = 0;
  double film_length_mm = 0;
  uint64_t pieces = 0;
  pipeline::RipResult result;
  layout::Layout layout;
  DeviceInfo device;
  std::optional<std::string> cut_file;
  std::optional<CutLink> cut;

  // Pretty JSON, no final line break.
  std::string serialize() const;
  // Throws vask_base::Error with the reader's message (" at line L column C").
  static Sidecar deserialize(std::string_view text);
  // Relative paths, as sidecars written before paths were absolute hold them (relative to a
  // working folder no reader knows), taken as the output folder's files of those names: the
  // PRN, preview, cut file and plan always, an encoded file when the folder holds it (a share
  // copy lies elsewhere).
  void resolve_paths(const std::filesystem::path& output_dir);
  bool operator==(const Sidecar&) const = default;
};

}  // namespace corvel_core::jobs

template <>
struct vask_base::Record<corvel_core::jobs::SourceInfo> {
  static constexpr std::string_view name = "SourceInfo";
  static void fields(Fields<corvel_core::jobs::SourceInfo>& f);
};
template <>
struct vask_base::Record<corvel_core::jobs::DeviceInfo> {
  static constexpr std::string_view name = "DeviceInfo";
  static void fields(Fields<corvel_core::jobs::DeviceInfo>& f);
};
template <>
struct vask_base::Record<corvel_core::jobs::CutLink> {
  static constexpr std::string_view name = "CutLink";
  static void fields(Fields<corvel_core::jobs::CutLink>& f);
};
template <>
struct vask_base::Record<corvel_core::jobs::Sidecar> {
  static constexpr std::string_view name = "Sidecar";
  static void fields(Fields<corvel_core::jobs::Sidecar>& f);
};
