#include "errors/exit_chain.h"

ItemList* ExitChain = nullptr;
ExitProc SavedExitProc = nullptr;

void ExitChainStart() {
  CreateList(ExitChain);
  SavedExitProc = ExitProcSlot;
  ExitProcSlot = RunExitChain;
}

void AddExitProc(ExitProc p) { AppendItem(ExitChain, reinterpret_cast<void*>(p), 0); }

void InsertExitProc(ExitProc p, uint16_t position) {
  InsertItem(ExitChain, reinterpret_cast<void*>(p), 0, position);
}

void RunExitChain() {
  // The slot is handed back first: should a procedure end the program again,
  // the run-time goes on with the saved procedure and nothing runs twice.
  ExitProcSlot = SavedExitProc;
  // The count is read on every pass, so a procedure registered while the
  // chain runs is run next.
  while (ExitChain && ExitChain->Count > 0) {
    int32_t last = ExitChain->Count;
    auto proc = reinterpret_cast<ExitProc>(GetItem(ExitChain, last));
    DetachItem(ExitChain, last);
    if (proc) proc();
  }
  if (ExitChain) FreeListKeepData(ExitChain);
  ExitProcSlot = SavedExitProc;
}
