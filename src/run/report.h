// The closing report of a run: the call record, one line a field.
#pragma once

#include "record/call_record.h"

// Prints the eighteen report lines to standard output.
void printReport(const CallRecord& record);
