#include "driver/startup.h"

#include "errors/break_guard.h"
#include "errors/error_report.h"
#include "errors/exit_chain.h"
#include "lists/open_files.h"
#include "lists/text_files.h"
#include "platform/runtime/console.h"

void StartModules() {
  // The string utilities and the item list need no start work: their state
  // is zero from the beginning.
  OpenFilesStart();
  ExitChainStart();
  TextFilesStart();
  ConsoleStart();
  ErrorStart();
  // Last, so that its Ctrl-Break handler and exit procedure are the active ones.
  BreakGuardStart();
}
