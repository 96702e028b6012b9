// The simulated library's image checksum is the SHA-256 of base/, compiled into the library
// itself (sim/CMakeLists.txt), which links nothing else of the tool.
#ifndef FLINTMERE_SIM_SHA256_H_
#define FLINTMERE_SIM_SHA256_H_

#include "base/sha256.h"

namespace sim {

using base::Sha256Hex;

}  // namespace sim

#endif  // FLINTMERE_SIM_SHA256_H_
