// The option bits of one run, as the command line sets them and the modes read them, and the
// names that set them.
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

struct Option {
  const char16_t* name;
  RunFlags bit;
  bool takes_file_name;  // the next argument is its file name
  bool long_form;        // a second name of a bit that an earlier row names
};

// Every name of an option, in the run record's order; matched without regard to ASCII case.
constexpr Option kOptions[] = {
    {u"-c", OPT_SHOW_INVENTORY, false, false},
    {u"-d", OPT_DISCOVERY_REPORT, true, false},
    {u"-e", OPT_REWRITE, false, false},
    {u"-rewrite", OPT_REWRITE, false, true},
    {u"-f", OPT_FORCE, false, false},
    {u"-g", OPT_DOWNGRADE, false, false},
    {u"-downgrade", OPT_DOWNGRADE, false, true},
    {u"-n", OPT_CHECK_ONLY, false, false},
    {u"-ql", OPT_QL, false, false},
    {u"-s", OPT_SILENT, false, false},
    {u"-u", OPT_UPDATE_FROM_REPORT, true, false},
    {u"-v", OPT_V, true, false},
    {u"-y", OPT_ASSUME_DEFAULTS, false, false},
    {u"-debug", OPT_DEBUG, false, false},
};

}  // namespace base

#endif  // FLINTMERE_BASE_RUN_FLAGS_H_
