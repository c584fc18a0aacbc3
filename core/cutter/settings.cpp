#include "core/cutter/settings.hpp"

namespace corvel_core::cutter::settings {

vask_base::Node CutSettings::serialize() const { return vask_base::to_table_value(*this); }

}  // namespace corvel_core::cutter::settings
