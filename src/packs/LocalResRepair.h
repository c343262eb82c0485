#pragma once
// The repair of an install that cannot be trusted: the local resource root goes with
// everything in it, and the next start installs the packs afresh.
#include <string>

// Deletes the version files first and makes their deletion durable, then the rest of
// `root`. A cut anywhere leaves either the old install whole or no version file at all
// (the next start then releases every pack again), never a version file beside missing
// resources. False with the reason when a step failed; the deletion stops there. A root
// that does not exist is already repaired.
bool RemoveLocalResRoot(const std::string& root, std::string* error);
