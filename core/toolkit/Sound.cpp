/*
 * Plays no sound: whatever the file or flags, callers get false.
 */
#include "core/toolkit/Sound.h"

namespace toolkit {

bool PlaySound(const std::string&, uint32_t) { return false; }

}  // namespace toolkit
