// Boost.JSON compiled into the program: Debian has no Boost library built for Windows, and the
// library's sources are header-only when included from one file.
#include <boost/json/src.hpp>
