// What a simulated drive knows of the parameter catalogue: every parameter with the value it
// starts with, the query forms it answers under another name, and its bare commands.
#pragma once

#include <map>
#include <string>

namespace nolvik::sim {

// Stores every catalogue parameter with its default value text.
void LoadCatalogueParams(std::map<std::string, std::string>& params);

// The stored key behind a command form that the drive answers under another name ("ISX" is
// answered as "IS=...", "IV0" as "IV=..."); any other form is its own key.
std::string CatalogueKey(const std::string& form);

// True for the bare catalogue commands that are only acknowledged ("AZ").
bool IsCatalogueCommand(const std::string& command);

}  // namespace nolvik::sim
