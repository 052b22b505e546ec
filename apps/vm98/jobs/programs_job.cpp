/*
 * Registers the programs before listing them, each name padded to 14 columns so that the
 * descriptions line up.
 */
#include "apps/vm98/jobs/programs_job.h"

#include <iomanip>

#include "apps/vm98/options.h"
#include "vm/dos/programs.h"

namespace vm98 {

int programs_job(std::ostream &out) {
    register_programs();
    for (const vm::dosvm::Program &p : vm::dosvm::programs())
        out << std::left << std::setw(14) << p.name << p.description << '\n';
    return 0;
}

}  // namespace vm98
