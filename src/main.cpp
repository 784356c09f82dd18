// The program's entry: name the main thread, then hand over to the start-up routine.
#ifdef _WIN32
#include <windows.h>
#endif

#include "app/run_app.h"
#include "context/unwrap.h"

int main() {
#ifdef _WIN32
  SetThreadDescription(GetCurrentThread(), L"main");
  ULONG guarantee = 20480;
  SetThreadStackGuarantee(&guarantee);
#endif
  // On Linux the main thread's system name is the process's name (/proc/PID/comm): the
  // one pgrep and killall look for, and the one later threads start with. That stays
  // the program file's; "main" is the failure reports' name for the thread.
  stashwell::context::set_current_thread_report_name("main");
  stashwell::app::app_entry();
}
