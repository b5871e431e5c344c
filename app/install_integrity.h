// Installation check of the launcher: the client's libraries must be present
// in the executable's own version.
#pragma once

#include "install_info.h"

// Each returns, or ends the process after telling the user.
void PreCheckAppIntegrity(const InstallInfo& install);
void CheckAppIntegrity(const InstallInfo& install);
