// core/api/records.hpp: the job service's request and state records.
//
//   ItemRequest   one artwork of a request: a path, or Base64 data with a file name
//   JobRequest    the body of POST /jobs; read_job_request reads exactly one JSON value
//   State         queued, running, done, failed
//   JobState      what GET /jobs and GET /jobs/{id} report; job_state_value gives the JSON
//                 value with all twelve keys in byte order (absent values as null)
//
// Unknown keys are skipped, a key given twice is refused, null reads as absent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/layout/layout.hpp"
#include "vask/base/record.hpp"

namespace corvel_core::api {

struct ItemRequest {
  std::optional<std::string> path;
  std::optional<std::string> data_base64;
  std::optional<std::string> filename;
  std::optional<double> width_mm;
  uint32_t copies = 1;
  std::optional<std::string> reference;
};

struct JobRequest {
  std::string name;
  std::optional<std::string> printer;
  std::optional<std::string> media;
  std::vector<ItemRequest> items;
  std::optional<layout::Layout> layout;
  bool crop_marks = false;
  bool label = false;
  bool allow_rotate = true;
  bool preview = true;
  bool trim = false;
  bool cut = false;
  double cut_offset_mm = 0;
  bool shapes = false;
};

// Fails with the JSON reader's message (trailing text after the value included).
JobRequest read_job_request(std::string_view text);

enum class State : uint8_t { Queued, Running, Done, Failed };

struct JobState {
  std::string id;
  std::string name;
  State state = State::Queued;
  float progress = 0;
  std::string submitted_utc;
  std::optional<std::string> prn;
  std::optional<std::string> sidecar;
  std::optional<std::string> preview;
  std::optional<double> film_length_mm;
  std::optional<double> total_cost;
  std::optional<std::string> error;
  std::vector<std::string> references;
};

// Keys in ascending byte order; `progress` widened to 64 bits.
vask_base::Node job_state_value(const JobState& s);

}  // namespace corvel_core::api

template <>
struct vask_base::Record<corvel_core::api::ItemRequest> {
  using T = corvel_core::api::ItemRequest;
  static constexpr std::string_view name = "ItemRequest";
  static void fields(auto& f) {
    f.opt("path", &T::path);
    f.opt("data_base64", &T::data_base64);
    f.opt("filename", &T::filename);
    f.opt("width_mm", &T::width_mm);
    f.opt("copies", &T::copies);
    f.opt("reference", &T::reference);
    f.accept_array();
  }
};

template <>
struct vask_base::Record<corvel_core::api::JobRequest> {
  using T = corvel_core::api::JobRequest;
  static constexpr std::string_view name = "JobRequest";
  static void fields(auto& f) {
    f.req("name", &T::name);
    f.opt("printer", &T::printer);
    f.opt("media", &T::media);
    f.opt("items", &T::items);
    f.opt("layout", &T::layout);
    f.opt("crop_marks", &T::crop_marks);
    f.opt("label", &T::label);
    f.opt("allow_rotate", &T::allow_rotate);
    f.opt("preview", &T::preview);
    f.opt("trim", &T::trim);
    f.opt("cut", &T::cut);
    f.opt("cut_offset_mm", &T::cut_offset_mm);
    f.opt("shapes", &T::shapes);
    f.accept_array();
  }
};

template <>
struct vask_base::Enum<corvel_core::api::State> {
  using S = corvel_core::api::State;
  static constexpr std::string_view name = "State";
  static constexpr std::array<std::pair<S, std::string_view>, 4> values{
      {{S::Queued, "queued"}, {S::Running, "running"}, {S::Done, "done"}, {S::Failed, "failed"}}};
};

template <>
struct vask_base::Record<corvel_core::api::JobState> {
  using T = corvel_core::api::JobState;
  static constexpr std::string_view name = "JobState";
  static void fields(auto& f) {
    f.req("id", &T::id);
    f.req("name", &T::name);
    f.req("state", &T::state);
    f.req("progress", &T::progress);
    f.req("submitted_utc", &T::submitted_utc);
    f.opt("prn", &T::prn);
    f.opt("sidecar", &T::sidecar);
    f.opt("preview", &T::preview);
    f.opt("film_length_mm", &T::film_length_mm);
    f.opt("total_cost", &T::total_cost);
    f.opt("error", &T::error);
    f.opt("references", &T::references);
  }
};
