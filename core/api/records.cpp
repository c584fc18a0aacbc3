// core/api/records.cpp: reading requests, writing states.
#include "core/api/records.hpp"

namespace corvel_core::api {

JobRequest read_job_request(std::string_view text) { return vask_base::from_json<JobRequest>(text); }

vask_base::Node job_state_value(const JobState& s) { return vask_base::to_table_value(s); }

}  // namespace corvel_core::api
