#include "apps/vm98/trace.h"

#include <cinttypes>
#include <stdexcept>

namespace vm98 {

TraceFile::TraceFile(vm::Machine &machine, const std::filesystem::path &file)
    : machine_(machine), file_(std::fopen(file.c_str(), "w")) {
    if (!file_) throw std::runtime_error("cannot write the trace " + file.string());
    // The machine also keeps the trace in memory while tracing; the sink
    // writes each access at once and the kept copy is cleared as it goes.
    machine_.set_trace_sink([this](const vm::PortAccess &a) {
        std::fprintf(file_, a.width == 8 ? "%" PRIu64 " %s %04x %02x %u\n" : "%" PRIu64 " %s %04x %04x %u\n",
                     a.time / vm::ns_per_us, a.write ? "out" : "in", unsigned(a.port), unsigned(a.value),
                     unsigned(a.width));
        machine_.clear_trace();
    });
    machine_.set_trace(true);
}

TraceFile::~TraceFile() {
    machine_.set_trace(false);
    machine_.set_trace_sink(nullptr);
    std::fclose(file_);
}

}  // namespace vm98
