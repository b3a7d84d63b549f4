/*
 * Gives the abstract store's virtual destructor its one out-of-line definition.
 */
#include "platform/CloudKeyValueStore.h"

namespace quillex::platform {

CloudKeyValueStore::~CloudKeyValueStore() = default;

}  // namespace quillex::platform
