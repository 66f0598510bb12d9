/*
 * Builds the messages of the failures that carry an index or a path, such as "List index out of
 * bounds (7)".
 */
#include "platform/exceptions.h"

namespace kestrovane {

EStringListError::EStringListError(long long index)
    : Exception("List index out of bounds (" + std::to_string(index) + ")") {}

EFOpenError::EFOpenError(const std::string& path) : Exception("Cannot open file " + path) {}

EFCreateError::EFCreateError(const std::string& path) : Exception("Cannot create file " + path) {}

}  // namespace kestrovane
