// Host paths as the listings join them, below the drive map.
#pragma once

#include <string>
#include <string_view>

// Returns dir + "/" + name without doubling the root's slash.
std::string JoinHost(const std::string& dir, std::string_view name);
