// The option bits of one run, as the command line sets them and the modes read them.
#ifndef FLINTMERE_BASE_RUN_FLAGS_H_
#define FLINTMERE_BASE_RUN_FLAGS_H_

#include <cstdint>

namespace base {

using RunFlags = uint32_t;

constexpr RunFlags OPT_DEBUG = 0x0001;
constexpr RunFlags OPT_SHOW_INVENTORY = 0x0002;
constexpr RunFlags OPT_DISCOVERY_REPORT = 0x0004;
constexpr RunFlags OPT_REWRITE = 0x0008;
constexpr RunFlags OPT_FORCE = 0x0010;
constexpr RunFlags OPT_DOWNGRADE = 0x0020;
constexpr RunFlags OPT_CHECK_ONLY = 0x0040;
constexpr RunFlags OPT_QL = 0x0080;
constexpr RunFlags OPT_SILENT = 0x0200;
constexpr RunFlags OPT_UPDATE_FROM_REPORT = 0x0400;
constexpr RunFlags OPT_V = 0x0800;
constexpr RunFlags OPT_ASSUME_DEFAULTS = 0x1000;

}  // namespace base

#endif  // FLINTMERE_BASE_RUN_FLAGS_H_
