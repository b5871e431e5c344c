/*
 * Fixed answers: never sandboxed, and no handle verifier to offer.
 */
#include "sandbox_layer.h"

bool IsSandboxedProcess() { return false; }

void* GetHandleVerifier() { return nullptr; }
