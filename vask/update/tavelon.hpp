// vask/update/tavelon.hpp: the update configuration that both Tavelon programs install.
#pragma once

#include "vask/update/config.hpp"

namespace vask_update {

// Tavelon's record: releases below https://tavelon.app/download/, the older feed at
// https://tavelon.app/updates.json (CORVEL_UPDATE_FEED overrides it), installer "corvel".
// Built on first use, never changed.
const Config& tavelon();

}  // namespace vask_update
