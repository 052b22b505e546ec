// vm98 programs: the built-in programs, one a line.
#pragma once

#include <ostream>

namespace vm98 {

// Each built-in program's DOS name and what it does; status 0.
int programs_job(std::ostream &out);

}  // namespace vm98
