// The program's entry, with two extra ways to fail for the start-up tests:
//   run_app_probe            as the program
//   run_app_probe no-thread  with too little address space for the context thread's stack
//   run_app_probe alloc      an allocation that cannot succeed
#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "app/run_app.h"

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "alloc") {
    volatile std::size_t huge = std::size_t{1} << 62;
    char* p = new char[huge];
    std::printf("allocated %p\n", static_cast<void*>(p));
    return 0;
  }
  if (mode == "no-thread") {
    // Room for the small allocations before the thread, not for its 8 MiB stack.
    std::ifstream status("/proc/self/status");
    std::string line;
    unsigned long vm_kb = 0;
    while (std::getline(status, line)) {
      if (line.rfind("VmSize:", 0) == 0) vm_kb = std::stoul(line.substr(7));
    }
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = (vm_kb + 4096) * 1024;
    setrlimit(RLIMIT_AS, &limit);
  }
  stashwell::app::app_entry();
}
