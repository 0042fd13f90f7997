/*
 * Gives fixed answers without touching the disk: names pass, lookups return 2 (file not found),
 * paths come back unchanged.
 */
#include "platform/checks_stub.h"
int16_t CheckOutputPath(std::string_view, NameFault& fault) { fault = NameFault::None; return 0; }
int16_t IdentifyDosPath(std::string_view, DosEntryIdentity& id) { id = {}; return 2; }
int16_t ShortFormOfPath(std::string_view dos, std::string& out) { out = std::string(dos); return 0; }
