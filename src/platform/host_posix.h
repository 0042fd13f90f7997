// What the Linux host offers beyond host.h, for its own tests only.
#pragma once

#include <string>

// Returns 1 when sysfs under sysRoot reports block device major:minor (or
// the disk it is a partition of) removable, 0 when fixed, -1 when unknown.
int RemovableFlag(const std::string& sysRoot, unsigned major, unsigned minor);
// Returns 1 when sysfs under sysRoot reports block device major:minor (or
// the disk it is a partition of) rotational, 0 when not, -1 when unknown.
int RotationalFlag(const std::string& sysRoot, unsigned major, unsigned minor);
