// core/jobs/kept_inputs.hpp: a job never writes over the files it is made from.
//
//   job_inputs        the layout's artwork and cut files
//   job_outputs       what run_job writes into the output folder for a layout: <safe>.prn and
//                     its .prn.part, <safe>.preview.png when asked, <safe>.json and, for a job
//                     to be cut, <safe>.cut.json, <safe>.cut.svg and the cut files (<safe>.<ext>,
//                     or <safe>-<page>.<ext> for each such input the folder holds)
//   refuse_replacing  fails with "{output} would replace the input {input}: choose another
//                     output name or folder" for the first output that is the same file as an
//                     input (links followed); outputs that don't exist yet replace nothing
//
// Called before anything is written, so a refused job leaves the folder as it was.
#pragma once

#include <filesystem>
#include <span>
#include <vector>

#include "core/layout/layout.hpp"
#include "core/pipeline/engine.hpp"

namespace corvel_core::jobs {

std::vector<std::filesystem::path> job_inputs(const layout::Layout& layout);
std::vector<std::filesystem::path> job_outputs(const pipeline::Engine& engine, const layout::Layout& layout,
                                               const std::filesystem::path& output_dir, bool preview,
                                               std::span<const std::filesystem::path> inputs);
void refuse_replacing(std::span<const std::filesystem::path> outputs, std::span<const std::filesystem::path> inputs);

}  // namespace corvel_core::jobs
