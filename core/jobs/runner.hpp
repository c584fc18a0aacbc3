// core/jobs/runner.hpp: one print job, from a finished layout to everything the output
// folder keeps of it.
//
//   run_job          creates the folder, mints the cut code of a job to be cut, RIPs to
//                    <safe>.prn (through <safe>.prn.part), writes <safe>.preview.png when
//                    asked, the cut files, <safe>.cut.svg and <safe>.cut.json of a job to be
//                    cut with the share delivery its cutter asks for and the sidecar
//                    <safe>.json, all under part names; then commits them (core/jobs/commit.hpp):
//                    the job's line in "jobs.jsonl", then every file under its name, the PRN
//                    last. Before it names the job it finishes or undoes the commits that dead
//                    producers left in the folder.
//   deliver_on_rip   (core/jobs/deliver.hpp) for the engine's cutter
//
// A failed step ends the job with its error; what was written is removed, and no queue line
// is appended. Runs on the caller's thread (the RIP uses the data-parallel pool); the progress
// callback and the cancel flag serve only the RIP.
#pragma once

#include <filesystem>
#include <functional>
#include <span>
#include <string>

#include "core/jobs/deliver.hpp"
#include "core/jobs/sidecar.hpp"
#include "core/layout/layout.hpp"
#include "core/pipeline/engine.hpp"

namespace corvel_core::jobs {

// `inputs`: files the job is made from besides the layout's artwork and cut files (the layout
// file itself). A job whose outputs would replace one of them, or the artwork, is refused
// before anything is written (core/jobs/kept_inputs.hpp).
// `named`, when given, hears the safe name the job's files really get (the layout's, or the
// next free one when another producer holds it) once it is claimed, before anything is
// written; what it throws ends the job.
Sidecar run_job(const pipeline::Engine& engine, const layout::Layout& layout, const std::filesystem::path& output_dir,
                bool preview, const pipeline::ProgressFn& progress, const pipeline::CancelFlag& cancel,
                std::span<const std::filesystem::path> inputs = {},
                const std::function<void(const std::string&)>& named = {});

}  // namespace corvel_core::jobs
