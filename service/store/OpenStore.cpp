/*
 * Picks PostgreSQL when the settings name a database and otherwise an SQLite file in the data
 * folder, behind one interface.
 */
#include "store/OpenStore.h"

#include "store/PostgresStore.h"
#include "store/SqliteStore.h"

namespace trivane::service {

std::unique_ptr<Store> openStore(const Config& config) {
    if (!config.database.empty())
        return std::make_unique<PostgresStore>(config.database, config.databasePool);
    return std::make_unique<SqliteStore>(config.dataDir + "/service.db");
}

} // namespace trivane::service
