// The closing report of a run: the call record, one line a field.
#pragma once

#include <string>

#include "record/call_record.h"

// The eighteen report lines.
std::string reportText(const CallRecord& record);
