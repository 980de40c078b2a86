// Expanding one input argument into queue entries.
#pragma once

#include <string>

#include "cli/queue.h"
#include "report/console.h"

// Queues a "+" group unchanged; otherwise queues every ordinary file that
// the argument names or matches, or reports that nothing matched.
int myGlob(const std::string& globString, Queue& fileNameQ, int& fileCount, Console& con);
