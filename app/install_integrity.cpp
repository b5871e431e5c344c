#include "install_integrity.h"

void PreCheckAppIntegrity(const InstallInfo&) {}

void CheckAppIntegrity(const InstallInfo&) {}
