// Process role numbers: which part of the client a process plays, chosen by
// its command line.
#pragma once

enum ProcessRole : int {
  kRoleNone = 0,
  kRoleMainClient = 1,
  kRoleCompanion = 2,
  kRoleRecording = 3,
  kRoleRemoteControl = 7,
  kRoleLauncher = 8,
  kRoleCodecLoader = 9,
  kRolePackageUpdate = 10,
  kRoleFileDeltaUpdate = 11,
  kRolePresentationDetection = 12,
  kRoleDxgiDetection = 13,
};
