// The batch text of setBatchValueToDB: a JSON array of {"key","value"} objects.
#pragma once

#include <functional>
#include <string>

namespace qm::sdk {

using BatchVisitor = std::function<void(const std::string& key, const std::string& value)>;

// Calls the visitor for each element in order; a missing or null member is empty text.
// Elements that are not objects, and elements whose key or value is of another type, are
// skipped. A text that does not parse logs "setBatchValueToDB: parse json failed, ..." and
// visits nothing.
void forEachBatchValue(const std::string& json, const BatchVisitor& visit);

} // namespace qm::sdk
