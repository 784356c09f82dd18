// The program's entry: name the main thread, then hand over to the start-up routine.
#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#endif

#include "app/run_app.h"

int main() {
#ifdef _WIN32
  SetThreadDescription(GetCurrentThread(), L"main");
  ULONG guarantee = 20480;
  SetThreadStackGuarantee(&guarantee);
#else
  pthread_setname_np(pthread_self(), "main");
#endif
  stashwell::app::app_entry();
}
