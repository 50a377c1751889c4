#include "store/OpenStore.h"

#include "store/SqliteStore.h"

namespace trivane::service {

std::unique_ptr<Store> openStore(const Config& config) {
    return std::make_unique<SqliteStore>(config.dataDir + "/service.db");
}

} // namespace trivane::service
