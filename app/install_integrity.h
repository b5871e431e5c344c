// Installation check of the launcher: the client's libraries must be present
// in the executable's own version.
#pragma once

#include <string>
#include <vector>

#include "install_info.h"

// Exit code of a launcher whose installation failed the check.
constexpr unsigned kIntegrityFailureExitCode = 1;

// Each returns, or tells the user and ends the process with
// kIntegrityFailureExitCode.
void PreCheckAppIntegrity(const InstallInfo& install);
void CheckAppIntegrity(const InstallInfo& install);

// True when every file lies in the installation directory (beside the
// executable when there is none) with the FileVersion of the executable; logs
// the first file that fails and stops there.
bool VerifyInstalledFiles(const InstallInfo& install, const std::vector<std::wstring>& files);
