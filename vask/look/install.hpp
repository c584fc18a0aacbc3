// vask/look/install.hpp: the framework's look installed for a product.
#pragma once

#include "vask/product/product.hpp"
#include "vask/toolkit/context.hpp"

namespace vask_look {

// Installs the fonts, records the change for the text metrics and sets (or clears) the
// product's accent pair on the calling thread. Called on the UI thread.
void install_product(vask_toolkit::Context& ctx, const vask_product::Product& product);

}  // namespace vask_look
