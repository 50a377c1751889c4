// The store a service instance keeps its records in, chosen by its settings.
#pragma once

#include "common/Config.h"
#include "store/Store.h"

#include <memory>

namespace trivane::service {

// Opens (creating when missing) the records under the data folder.
std::unique_ptr<Store> openStore(const Config& config);

} // namespace trivane::service
