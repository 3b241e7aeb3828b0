// The installed editors and terminals as the interface lists them.
#pragma once

#include <nlohmann/json.hpp>

namespace brindlex {

// [[{id, name}, …editors], [{id, name}, …terminals]], installed rows only, in table order.
nlohmann::ordered_json list_installed_apps();

}  // namespace brindlex
