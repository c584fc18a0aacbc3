// vask/product/tavelon.hpp: the product record that both programs (corvel-gui, corvel) carry.
#pragma once

#include "vask/product/product.hpp"

namespace vask_product {

// Tavelon 0.3.0 by Brisvane LLC; user folder from CORVEL_USER_DIR or the platform's
// application-data folder. Built on first use, never changed.
const Product& tavelon();

}  // namespace vask_product
